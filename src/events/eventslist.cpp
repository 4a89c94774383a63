/*
 * Loads one object's events for a period and turns the reply into rows on three levels: period
 * header, days, and trips or parkings. A request empties the list and sets the busy flag; a reply
 * or a time-out clears the flag and then emits updated(). Rows hold raw pointers into the protobuf
 * tree, so both are dropped together, rows first. A load counter ties late address answers to the
 * load that asked. Without init(), getEvents() ends at once as an empty load.
 */
#include "events/eventslist.h"

#include <QDebug>
#include <QJsonArray>
#include <QMap>
#include <QPointer>

#include <climits>
#include <memory>

#include "events-tree.pb.h"
#include "events/eventslistnetmanager.h"
#include "events/eventstotals.h"
#include "events/eventtexts.h"
#include "general/utils.h"
#include "geocoder/geocoder.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"

namespace {

// The trip, fills and drains are copied from the node, so these figures must be final before the
// rows are built.
QmlTreeModelItem *newRow(int tag, const QString &name, const QString &type, const PBEventsTreeNode &node,
                         quint32 timeStart, quint32 timeEnd)
{
    auto *item = new QmlTreeModelItem(tag, name);
    item->setData(QStringLiteral("type"), type);
    item->setData(QStringLiteral("timeStart"), QString::number(timeStart));
    item->setData(QStringLiteral("timeEnd"), QString::number(timeEnd));
    item->setData(QStringLiteral("trip"), node.stat().trip());
    item->setData(QStringLiteral("fills"), node.stat().fills());
    item->setData(QStringLiteral("drains"), node.stat().drains());
    // The rows only lend the node to their readers; the list owns the tree.
    item->setUserData(const_cast<PBEventsTreeNode *>(&node));
    return item;
}

QmlTreeModelItem *newSegmentRow(int tag, const PBEventsTreeNode &segment)
{
    const bool moving = segment.ismoving();
    QmlTreeModelItem *item = newRow(tag, moving ? QStringLiteral("Поездка") : QStringLiteral("Стоянка"),
                                    QStringLiteral("segment"), segment, segment.timestart(), segment.timeend());
    item->setData(QStringLiteral("isMoving"), moving);
    // A segment that ends before it starts is bad data; it shows as no time.
    const qint64 seconds = qBound<qint64>(0, qint64(segment.timeend()) - qint64(segment.timestart()), INT_MAX);
    // The difference is taken in 64 bits: 4600 - 1000 gives 3600, and 900 - 1000 gives -100,
    // clamped to 0, where unsigned 32-bit arithmetic would wrap to over four billion. The upper
    // bound keeps the cast to int in range.
    item->setData(QStringLiteral("duration"), durationText(int(seconds)));
    QJsonArray events;
    for (const PBStatEvent &event : segment.events()) {
        if (EventTexts::isListed(event.idevent()))
            events.append(EventTexts::json(event));
    }
    item->setArray(QStringLiteral("events"), events);
    return item;
}

}

class EventsListPrivate
{
public:
    EventsListPrivate() { proxy.setSourceModel(&model); }

    // Removes the rows, then the tree they point into. Answers that were
    // asked for the dropped load are ignored from now on.
    void dropData(EventsList *q)
    {
        // Readers may hold pointers into the tree, so they are told first, while rows and tree
        // still exist.
        emit q->dataCleared();
        model.clear();
        tree.reset();
        ++load;
    }

    void setBusy(EventsList *q, bool value)
    {
        if (busy == value)
            return;
        busy = value;
        emit q->isBusyChanged(busy);
    }

    // Tags run on through the whole tree: the header is 0, and two days with two and one segments
    // get 1, 2, 3 and 4, 5. applyAddress() finds its row by this number. The parkings map is
    // emptied here because dropData() leaves it alone; its pointers are good only until the next
    // drop.
    void buildRows()
    {
        const PBEventsTreeNode &root = tree->root();
        QmlTreeModelItem *header = newRow(0, QStringLiteral("Все данные"), QStringLiteral("header"), root,
                                          tree->timestart(), tree->timeend());
        model.appendItem(header);
        parkings.clear();
        int tag = 0;
        for (const PBEventsTreeNode &day : root.children()) {
            QmlTreeModelItem *dayRow =
                newRow(++tag, QStringLiteral("Дата"), QStringLiteral("day"), day, day.timestart(), day.timeend());
            model.appendItem(dayRow, header);
            for (const PBEventsTreeNode &segment : day.children()) {
                model.appendItem(newSegmentRow(++tag, segment), dayRow);
                if (!segment.ismoving() && segment.points_size() > 0)
                    parkings.insert(tag, &segment.points(0));
            }
        }
    }

    void open()
    {
        if (model.rowCount() == 0)
            return;
        model.expandItem(model.index(0));
        // With the header open, two visible rows mean the header and a single day, which is opened
        // as well; several days stay collapsed.
        if (proxy.rowCount() == 2)
            model.expandItem(model.index(1));
        model.setCurrentItemByTag(0);
    }

    void askAddresses(EventsList *q)
    {
        if (!geocoder)
            return;
        QPointer<EventsList> guard(q);
        const quint64 asked = load;
        for (auto it = parkings.cbegin(); it != parkings.cend(); ++it) {
            const int tag = it.key();
            // The geocoder may answer after the list is gone: the guard tells.
            geocoder->reverse(it.value()->lon(), it.value()->lat(),
                              [this, guard, asked, tag](const QString &address) {
                                  if (guard)
                                      applyAddress(asked, tag, address);
                              });
        }
    }

    void applyAddress(quint64 asked, int tag, const QString &address)
    {
        // Every load numbers its rows from 0 again: an answer for an older
        // load would rename a row of the new one.
        if (asked != load)
            return;
        QmlTreeModelItem *item = model.itemByTag(tag);
        if (item->tag().isValid())
            model.setData(model.indexOfItem(item), address, Qt::DisplayRole);
    }

    QmlTreeModel model;
    // Declared after model, so it is destroyed first, while its source still exists.
    QmlTreeProxyModel proxy;
    WebSocketClient *client = nullptr;
    UserAccount *account = nullptr;
    Geocoder *geocoder = nullptr;
    std::unique_ptr<EventsListNetManager> netManager;
    std::unique_ptr<PBEventsTree> tree;
    bool busy = false;
    // First point of each parking row with points, by the row's tag.
    QMap<int, const PBGPSPoint *> parkings;
    // Goes up at every drop, so both at the request and at the reply; only equality with the
    // number taken in askAddresses() matters.
    quint64 load = 0;
    // 0: the net manager's own time-out.
    int replyTimeout = 0;
};

EventsList::EventsList(WebSocketClient *client, UserAccount *account)
    : d(new EventsListPrivate)
{
    d->client = client;
    d->account = account;
}

EventsList::~EventsList()
{
    qDebug() << Q_FUNC_INFO;
    d->dropData(this);
    delete d;
}

void EventsList::setGeocoder(Geocoder *geocoder)
{
    d->geocoder = geocoder;
}

void EventsList::init()
{
    d->netManager = std::make_unique<EventsListNetManager>(d->client);
    d->model.setHideEmptyParents(false);
    connect(d->netManager.get(), &EventsListNetManager::eventsLoaded, this, &EventsList::onEventsLoaded);
    connect(d->netManager.get(), &EventsListNetManager::eventsTimedOut, this, &EventsList::onEventsTimedOut);
    if (d->replyTimeout > 0)
        d->netManager->setReplyTimeout(d->replyTimeout);
}

void EventsList::setReplyTimeout(int msec)
{
    d->replyTimeout = msec;
    if (d->netManager)
        d->netManager->setReplyTimeout(msec);
}

QmlTreeModel *EventsList::model() const
{
    return &d->model;
}

QmlTreeProxyModel *EventsList::proxyModel() const
{
    return &d->proxy;
}

PBEventsTree *EventsList::eventsTree() const
{
    return d->tree.get();
}

bool EventsList::isBusy() const
{
    return d->busy;
}

PBEventsTreeNode *EventsList::node(const QmlTreeModelItem *item)
{
    // The pointer is the one newRow() stored; it is good until the next dataCleared().
    return item ? static_cast<PBEventsTreeNode *>(item->userData()) : nullptr;
}

PBEventsTreeNode *EventsList::currentNode() const
{
    return node(d->model.currentItem());
}

void EventsList::getEvents(int idDev, int timeStart, int timeEnd)
{
    d->dropData(this);
    d->setBusy(this, true);
    if (!d->netManager) {
        qWarning() << "[EventsList] Not initialised: no events request is sent";
        // Null ends the load by the normal path: busy is cleared and updated() is emitted, so a
        // waiting page is released.
        onEventsLoaded(nullptr);
        return;
    }
    d->netManager->getEvents(idDev, timeStart, timeEnd);
}

void EventsList::clear()
{
    // The busy flag stays as it is, and the reply to a running request still fills the list.
    d->dropData(this);
}

void EventsList::resetView()
{
    if (d->model.rowCount() > 0)
        d->model.setCurrentItem(d->model.item(0), true);
}

void EventsList::onEventsLoaded(PBEventsTree *events)
{
    std::unique_ptr<PBEventsTree> incoming(events);
    d->dropData(this);
    // A default-constructed tree has both times 0, and 0 >= 0 lands here, so the tree sent without
    // a connection counts as an empty load.
    if (!incoming || incoming->timestart() >= incoming->timeend()) {
        qWarning() << "Empty events loaded";
        d->setBusy(this, false);
        emit updated();
        return;
    }
    d->tree = std::move(incoming);
    // Has to come before buildRows(), which copies the stat values into the rows; later changes to
    // the nodes would not show there.
    EventsTotals::apply(d->tree->mutable_root());
    d->buildRows();
    d->open();
    d->askAddresses(this);
    // Cleared before updated(), so that its receivers already see isBusy() as false and may start
    // another load.
    d->setBusy(this, false);
    emit updated();
}

void EventsList::onEventsTimedOut()
{
    d->dropData(this);
    d->setBusy(this, false);
    emit timedOut();
    emit updated();
}
