#include "notices/noticeswidget.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHash>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QSettings>
#include <QSqlDatabase>
#include <QStyle>
#include <QSound>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <QtMath>

#include "general/appinfo.h"
#include "general/displayformat.h"
#include "general/quickloader.h"
#include "general/commondata.h"
#include "general/sharednames.h"
#include "general/threadconnection.h"
#include "general/useraccount.h"
#include "notices/importantnoticeband.h"
#include "notices/noticesfiltermodel.h"
#include "notices/noticesmanager.h"
#include "notices/noticesmodel.h"
#include "stores/noticestore.h"
#include "shell/floatingwindows.h"
#include "widgets/hintlayout.h"

namespace {

const QString ArrivalHint = QStringLiteral("Получено новое уведомление");
const QString TitlePrefix = QStringLiteral("Уведомлений: ");
const QString FilterNewOnlyKey = QStringLiteral("Notices/FilterNewOnly");
const QString FilterTypesKey = QStringLiteral("Notices/FilterTypes");
const QString RiseOnNewKey = QStringLiteral("Notices/RiseOnNew");
const QString SoundKey = QStringLiteral("Notices/Sound");

constexpr int TypeBits = 8;
constexpr int CloseButton = 0;
constexpr int TitleButton = 1;

void playSound(const QString &file)
{
    QSound::play(file);
}

} // namespace

class NoticesWidgetPrivate
{
public:
    NoticesManager *manager = nullptr;
    NoticesModel model;
    NoticesFilterModel proxy;
    QQuickWidget *quickWidget = nullptr;
    QLineEdit *searchEdit = nullptr;
    QPointer<QPushButton> button;
    QPointer<QSettings> settings;
    QPointer<HintLayout> hintLayout;
    QPointer<CommonData> commonData;
    QPointer<QWidget> anchor;
    QPointer<FloatingWindows> floating;
    QString databaseName = SharedNames::MainDatabase;
    // Held by the main window's foot once it is placed there, and so guarded.
    QPointer<ImportantNoticeBand> important;
    bool filterNewOnly = false;
    int filterTypes = 0;
    QList<int> typeList;
    QStringList searchWords;
    QTimer soundTimer;
    QTimer refreshTimer;
    NoticesWidget::SoundPlayer soundPlayer = &playSound;
    // The cache is written off the window thread, one write after another in
    // the order given; the versions being acknowledged do not pop up again
    // meanwhile (a new notice under a reused id does).
    QThreadPool writer;
    QSet<NoticeVersion> acknowledging;
    // The same by the row and its place in the cache's order (the row keeps
    // it while the server sends the notice again unchanged under a higher
    // number).
    QSet<QPair<int, int>> acknowledgingPlaces;
    // Between a reset and the next start the cache is closed (a lost
    // connection, a new login): what the operator acknowledges meanwhile is
    // written at the next start of the same cache.
    NoticeVersions deferred;
    // The row of the notice the band brought to the front meanwhile, -1
    // for none: stored at the next start like the acknowledgements.
    int deferredFront = -1;
    // The cache the important-notice band's notices come from (another
    // account, or a fallback name, is another file with rows of its own): it
    // keeps them through a lost connection, not into another account's, and
    // what is acknowledged while the connection is lost is stored there on
    // the way out if the program ends before the next login.
    DatabaseSource bandSource;
    // Counts the starts and resets: a write's follow-up of an ended run is dropped.
    int run = 0;
    const UserAccount *account = nullptr;
    // The list was reset with the dock open: the dock opens again at the
    // next start of the same login.
    bool resetPending = false;
    bool reopen = false;
    QString reopenLogin;
    bool placeScheduled = false;

    int timeOffset() const { return commonData ? commonData->timeOffset : 0; }
    bool cacheOpen() const
    {
        return QSqlDatabase::contains(databaseName) && QSqlDatabase::database(databaseName, false).isOpen();
    }
    bool setting(const QString &key) const { return settings && settings->value(key, false).toBool(); }
};

NoticesWidget::NoticesWidget(WebSocketClient *client, UserAccount *account, QSettings *settings,
                             CommonData *commonData, HintLayout *hintLayout, QWidget *parent)
    : QDockWidget(parent)
    , d(new NoticesWidgetPrivate)
{
    d->settings = settings;
    d->account = account;
    d->commonData = commonData;
    d->hintLayout = hintLayout;
    // The list and the shared components it imports live in the library's resources.
    Q_INIT_RESOURCE(qml);
    Q_INIT_RESOURCE(notices);
    Q_INIT_RESOURCE(img);
    setObjectName(QStringLiteral("NoticesWidget"));
    d->manager = new NoticesManager(client, account, this);
    d->important = new ImportantNoticeBand(parent);
    connect(d->important, &ImportantNoticeBand::acknowledged, this, &NoticesWidget::onAcknowledged);
    connect(d->important, &ImportantNoticeBand::frontChanged, this, &NoticesWidget::onFrontChanged);
    hide();

    setMinimumSize(MinimumWidth, MinimumHeight);
    setFloating(true);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    setAllowedAreas(Qt::RightDockWidgetArea);
    setWindowTitle(TitlePrefix + QStringLiteral(" 0"));

    auto *content = new QWidget(this);
    auto *layout = new QGridLayout(content);
    d->searchEdit = new QLineEdit(content);
    d->searchEdit->setObjectName(QStringLiteral("searchEdit"));
    d->searchEdit->setPlaceholderText(QStringLiteral("Поиск"));
    d->searchEdit->setClearButtonEnabled(true);
    connect(d->searchEdit, &QLineEdit::textChanged, this, &NoticesWidget::setSearchText);
    layout->addWidget(d->searchEdit, 0, 0);
    d->quickWidget = new QQuickWidget(content);
    d->quickWidget->setObjectName(QStringLiteral("quickWidget"));
    d->quickWidget->setResizeMode(QQuickWidget::SizeRootObjectToView);
    d->quickWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(d->quickWidget, 1, 0);
    setWidget(content);

    d->button = new QPushButton(QIcon(QStringLiteral(":/img/mail-16.png")), QStringLiteral(" 0"));
    d->button->setObjectName(QStringLiteral("noticesButton"));
    d->button->setMinimumWidth(50);
    d->button->setCheckable(true);
    d->button->setStyleSheet(QStringLiteral("color: gray"));
    d->button->setEnabled(false);
    connect(d->button.data(), &QPushButton::toggled, this, &NoticesWidget::onButtonToggled);

    d->soundTimer.setObjectName(QStringLiteral("noticeSound"));
    d->refreshTimer.setObjectName(QStringLiteral("noticesRefresh"));
    d->soundTimer.setSingleShot(true);
    d->soundTimer.setInterval(SoundIntervalMs);
    d->refreshTimer.setInterval(RefreshIntervalMs);
    d->writer.setMaxThreadCount(1);
}

NoticesWidget::~NoticesWidget()
{
    qDebug() << Q_FUNC_INFO;
    // The thread first: its results must not reach a list being destroyed.
    delete d->manager;
    d->manager = nullptr;
    // The QML list reads the model to the end.
    delete d->quickWidget;
    d->quickWidget = nullptr;
    delete d->important.data();
    // The status bar owns the button once it is placed there.
    if (d->button && !d->button->parent())
        delete d->button;
    // What the operator acknowledged while the connection was lost is not
    // asked again at the next start, and what came to the front then is in
    // front again.
    if ((!d->deferred.isEmpty() || d->deferredFront >= 0) && d->bandSource.isValid()) {
        const NoticeVersions versions = d->deferred;
        const int front = d->deferredFront;
        const bool stored = runOnOwnConnection(&d->writer, d->bandSource, QStringLiteral("NoticesWrite"),
                                               [versions, front](const QString &connectionName) {
                                                   NoticeStore store(connectionName);
                                                   const bool acknowledged = store.acknowledge(versions);
                                                   return (front < 0 || store.setFront(front)) && acknowledged;
                                               })
                                .result();
        qInfo().noquote() << "[NoticesWidget]" << versions.size() << "notices acknowledged while offline"
                          << (front >= 0 ? "and the notice in front" : "")
                          << (stored ? "stored on the way out" : "were not stored");
    }
    // An acknowledgement under way is written to the end.
    d->writer.waitForDone();
    delete d;
}

QSize NoticesWidget::sizeHint() const
{
    return QSize(400, 150);
}

int NoticesWidget::crampedWidth() const
{
    const QQuickItem *root = d->quickWidget ? d->quickWidget->rootObject() : nullptr;
    const QQuickItem *filters = root ? root->findChild<QQuickItem *>(QStringLiteral("noticesLevelFilters")) : nullptr;
    const QQuickItem *links = root ? root->findChild<QQuickItem *>(QStringLiteral("noticesLinks")) : nullptr;
    if (!filters || !links)
        return MinimumWidth;
    // The filter bar's gap and margins, the list's margins in the dock and the dock's frame.
    constexpr int BarRoom = 4 + 2 * 3;
    const QMargins margins = widget() && widget()->layout() ? widget()->layout()->contentsMargins() : QMargins();
    const int frame = style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, this);
    const int least = qCeil(filters->implicitWidth() + links->implicitWidth()) + BarRoom + margins.left()
        + margins.right() + 2 * frame;
    return qMin(least, int(MinimumWidth));
}

void NoticesWidget::setNoticesInterface(NoticesInterface *holder)
{
    d->manager->setNoticesInterface(holder);
}

void NoticesWidget::setAnchorWidget(QWidget *anchor)
{
    if (d->anchor) {
        d->anchor->removeEventFilter(this);
        if (d->anchor->window() != d->anchor)
            d->anchor->window()->removeEventFilter(this);
    }
    d->anchor = anchor;
    d->important->setTextArea(anchor);
    // The dock keeps its place at the area's bottom right when the window
    // or the area (docks opening and closing around it) changes size, and
    // when the window manager moves the window.
    if (anchor) {
        anchor->installEventFilter(this);
        if (anchor->window() != anchor)
            anchor->window()->installEventFilter(this);
    }
}

void NoticesWidget::setFloatingWindows(FloatingWindows *floating)
{
    d->floating = floating;
}

void NoticesWidget::setDatabaseName(const QString &connectionName)
{
    d->databaseName = connectionName;
    d->manager->setDatabaseName(connectionName);
}

QPushButton *NoticesWidget::button() const
{
    return d->button;
}

NoticesManager *NoticesWidget::manager() const
{
    return d->manager;
}

NoticesModel *NoticesWidget::model() const
{
    return &d->model;
}

NoticesFilterModel *NoticesWidget::proxy() const
{
    return &d->proxy;
}

QQuickWidget *NoticesWidget::quickWidget() const
{
    return d->quickWidget;
}

ImportantNoticeBand *NoticesWidget::importantBand() const
{
    return d->important.data();
}

void NoticesWidget::setSoundPlayer(SoundPlayer player)
{
    d->soundPlayer = player ? std::move(player) : SoundPlayer(&playSound);
}

void NoticesWidget::setSoundInterval(int ms)
{
    d->soundTimer.setInterval(ms);
}

bool NoticesWidget::filterNewOnly() const
{
    return d->filterNewOnly;
}

int NoticesWidget::filterTypes() const
{
    return d->filterTypes;
}

bool NoticesWidget::init()
{
    d->proxy.setNoticesModel(&d->model);
    connect(&d->proxy, &NoticesFilterModel::rowClicked, this, &NoticesWidget::onRowClicked);
    connect(&d->refreshTimer, &QTimer::timeout, &d->proxy, &NoticesFilterModel::refresh);
    d->refreshTimer.start();
    connect(d->manager, &NoticesManager::threadStarted, this, [] { qDebug() << "Notices manager thread started"; });
    connect(d->manager, &NoticesManager::threadFinished, this, [] { qDebug() << "Notices manager thread finished"; });
    connect(d->manager, &NoticesManager::newNotices, this, &NoticesWidget::addNotices);
    connect(d->manager, &NoticesManager::removeNotice, this, &NoticesWidget::removeNotice);
    // Withdrawn by the server: it waits for no acknowledgement any more.
    connect(d->manager, &NoticesManager::noticeWithdrawn, d->important.data(), &ImportantNoticeBand::remove);
    // The filters take each batch's rows as they are inserted.
    connect(d->manager, &NoticesManager::taskComplited, this, [this](int task, bool updated) {
        if (task == NoticesTask::Load && updated)
            updateNoticesCount();
    });
    connect(d->manager, &NoticesManager::restarted, this, &NoticesWidget::emptyList);
    if (d->settings) {
        setFilterNewOnly(d->settings->value(FilterNewOnlyKey, false).toBool());
        setFilterTypes(d->settings->value(FilterTypesKey, 0).toInt());
    }
    connect(this, &QDockWidget::visibilityChanged, this, &NoticesWidget::onVisibilityChanged);
    initQuickWidget();
    return true;
}

void NoticesWidget::initQuickWidget()
{
    QQuickWidget *view = d->quickWidget;
    QuickLoader::load(view, QUrl(QStringLiteral("qrc:/qml/notices/List.qml")),
                      {{QStringLiteral("myModel"), QVariant::fromValue<QObject *>(&d->proxy)},
                       {QStringLiteral("parentWidget"), QVariant::fromValue<QObject *>(this)},
                       {QStringLiteral("customTimeZoneOffset"), d->timeOffset()}});
    if (!view->errors().isEmpty())
        qWarning() << "[NoticesWidget] The notices list did not load:" << view->errors();
    if (QQuickItem *root = view->rootObject()) {
        // Signals declared in QML are reached by name only.
        connect(root, SIGNAL(clearAll()), this, SLOT(clearAll()));
        connect(root, SIGNAL(restoreAll()), this, SLOT(restoreAll()));
        connect(root, SIGNAL(showOnMapClicked(QVariant)), this, SLOT(onShowOnMapClicked(QVariant)));
        updateNoticesCount();
    }
}

void NoticesWidget::start()
{
    qDebug() << Q_FUNC_INFO;
    ++d->run;
    emptyList();
    // The pending notices stay in the band through a lost connection and
    // the next login of the same account; the list read anew takes them
    // back in place, the shown one still in front.
    const DatabaseSource cache = DatabaseSource::of(d->databaseName);
    if (cache.path != d->bandSource.path) {
        d->important->clear();
        d->acknowledging.clear();
        d->acknowledgingPlaces.clear();
        if (!d->deferred.isEmpty())
            qWarning().noquote() << "[NoticesWidget]" << d->deferred.size()
                                 << "acknowledgements made while offline belong to another account's cache: not stored";
        d->deferred.clear();
        d->deferredFront = -1;
    }
    d->bandSource = cache;
    if (!d->deferred.isEmpty()) {
        const NoticeVersions versions = d->deferred;
        d->deferred.clear();
        storeAcknowledged(versions);
    }
    if (d->deferredFront >= 0) {
        const int front = d->deferredFront;
        d->deferredFront = -1;
        onFrontChanged(front);
    }
    d->important->setTimeOffset(d->timeOffset());
    d->manager->startManager();
    if (d->button)
        d->button->setEnabled(true);
    emit buttonEnabledChanged(true);
    // A dock the operator left open before a lost connection opens again;
    // the list fills as the notices come.
    const bool reopen = d->resetPending && d->reopen && d->account && d->account->login == d->reopenLogin;
    d->resetPending = false;
    d->reopen = false;
    if (reopen)
        raiseDock();
}

void NoticesWidget::reset()
{
    qDebug() << Q_FUNC_INFO;
    ++d->run;
    d->manager->reset();
    d->manager->waitStopped(d->manager->joinTimeout());
    // The important-notice band keeps what waits for the operator: it is
    // not part of the list.
    // Until the next start there is nothing to list: the dock closes and
    // remembers that it was open (a second reset keeps what the first saw).
    if (!d->resetPending) {
        d->resetPending = true;
        d->reopen = isVisible();
        d->reopenLogin = d->account ? d->account->login : QString();
    }
    emptyList();
    if (d->button)
        d->button->setChecked(false);
    hide();
    if (d->button)
        d->button->setEnabled(false);
    emit buttonEnabledChanged(false);
}

void NoticesWidget::emptyList()
{
    d->model.clear();
    updateNoticesCount();
}

QJsonObject NoticesWidget::noticeJson(const NoticeRecord &notice)
{
    QJsonObject json = notice.toJson();
    json.insert(QStringLiteral("tag"), QString::number(notice.uid));
    json.insert(QStringLiteral("isNew"), notice.isNew ? 1 : 0);
    json.insert(QStringLiteral("important"), notice.important ? 1 : 0);
    return json;
}

void NoticesWidget::addNotices(const NoticeRecords &notices)
{
    NoticeRecords listed;
    listed.reserve(notices.size());
    NoticeRecords toAcknowledge;
    bool fresh = false;
    for (const NoticeRecord &notice : notices) {
        // One the operator closed in the list waits in the band alone.
        if (!notice.closed) {
            listed.append(notice);
            fresh = fresh || notice.isNew;
        }
        if (notice.important && !notice.acknowledged && !d->acknowledging.contains(notice.version())
            && !d->acknowledgingPlaces.contains(qMakePair(notice.localId, notice.seq)))
            toAcknowledge.append(notice);
    }
    if (!listed.isEmpty())
        d->model.addNotices(listed);
    updateNoticesCount();
    // What the cache held when the list started is not announced again.
    if (fresh) {
        // The important-notice band already asks for the operator's
        // attention: a dock the operator closed opens again only when the
        // settings ask for it.
        if (isHidden() && d->setting(RiseOnNewKey))
            raiseDock();
        announce();
    }
    if (!toAcknowledge.isEmpty()) {
        d->important->setTimeOffset(d->timeOffset());
        d->important->enqueue(toAcknowledge);
    }
}

void NoticesWidget::announce()
{
    if (d->soundTimer.isActive())
        return;
    d->soundTimer.start();
    if (d->setting(SoundKey))
        d->soundPlayer(AppInfo::programFile(QStringLiteral("sounds/notify.wav")));
    if (d->hintLayout)
        d->hintLayout->addHint(ArrivalHint, 0, HintShowMs, 200);
}

void NoticesWidget::writeCache(const QString &what, std::function<bool(NoticeStore &)> write,
                               std::function<void(bool)> done)
{
    const auto finish = [what, done](bool ok) {
        if (!ok)
            qWarning().noquote() << "[NoticesWidget]" << what << "was not stored";
        if (done)
            done(ok);
    };
    const DatabaseSource source = DatabaseSource::of(d->databaseName);
    if (!source.isValid()) {
        // A cache without a file of its own (an in-memory one) has no other writer.
        NoticeStore store(d->databaseName);
        finish(write(store));
        return;
    }
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, finish] {
        watcher->deleteLater();
        finish(watcher->result());
    });
    watcher->setFuture(runOnOwnConnection(&d->writer, source, QStringLiteral("NoticesWrite"),
                                          [write](const QString &connectionName) {
                                              NoticeStore store(connectionName);
                                              return write(store);
                                          }));
}

void NoticesWidget::onAcknowledged(const NoticeVersions &versions)
{
    // These versions do not pop up again from a load that read the cache
    // before they were stored.
    for (const NoticeVersion &version : versions) {
        d->acknowledging.insert(version);
        if (version.seq != 0)
            d->acknowledgingPlaces.insert(qMakePair(version.localId, version.seq));
    }
    if (!d->cacheOpen()) {
        qInfo().noquote() << "[NoticesWidget]" << versions.size()
                          << "notices acknowledged while the cache is closed: stored at the next start";
        d->deferred += versions;
        return;
    }
    storeAcknowledged(versions);
}

void NoticesWidget::onFrontChanged(int localId)
{
    if (!d->cacheOpen()) {
        d->deferredFront = localId;
        return;
    }
    writeCache(QStringLiteral("The notice in front"), [localId](NoticeStore &store) { return store.setFront(localId); });
}

void NoticesWidget::storeAcknowledged(const NoticeVersions &versions)
{
    writeCache(QStringLiteral("The acknowledgement of %1 notices").arg(versions.size()),
               [versions](NoticeStore &store) { return store.acknowledge(versions); },
               [this, versions](bool ok) {
                   // Not stored: they pop up again with the next load, as the cache says.
                   if (!ok) {
                       for (const NoticeVersion &version : versions) {
                           d->acknowledging.remove(version);
                           d->acknowledgingPlaces.remove(qMakePair(version.localId, version.seq));
                       }
                   }
               });
}

void NoticesWidget::raiseDock()
{
    showPlaced();
    if (d->button)
        d->button->setChecked(true);
}

void NoticesWidget::updateFilters()
{
    d->proxy.setFilters(d->filterNewOnly, d->typeList, d->searchWords);
    updateNoticesCount();
}

void NoticesWidget::setSearchText(const QString &text)
{
    d->searchWords = text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    updateFilters();
}

void NoticesWidget::setFilterNewOnly(bool enable)
{
    d->filterNewOnly = enable;
    updateFilters();
    if (d->settings)
        d->settings->setValue(FilterNewOnlyKey, enable);
    emit filterNewOnlyChanged(enable ? 1 : 0);
}

void NoticesWidget::setFilterTypes(int types)
{
    if (types == d->filterTypes)
        return;
    d->filterTypes = types;
    d->typeList.clear();
    for (int bit = 0; bit < TypeBits; ++bit) {
        if (types & (1 << bit))
            d->typeList.append(bit);
    }
    if (d->settings)
        d->settings->setValue(FilterTypesKey, types);
    updateFilters();
    emit filterTypesChanged(types);
}

void NoticesWidget::updateNoticesCount()
{
    const int shown = d->proxy.rowCount();
    const QString text = QStringLiteral(" %1").arg(shown);
    setWindowTitle(TitlePrefix + text);
    if (QQuickItem *root = d->quickWidget ? d->quickWidget->rootObject() : nullptr) {
        // An empty view says why: nothing found by the filters or search, or
        // no notices at all.
        root->setProperty("filtering", d->proxy.isFiltering() && d->model.rowCount() > 0);
    }
    if (!d->button)
        return;
    d->button->setText(text);
    // A style sheet set again polishes the button again: only when it changes.
    const QString style = d->model.rowCount() > 0 ? QStringLiteral("color: black;") : QStringLiteral("color: gray;");
    if (d->button->styleSheet() != style)
        d->button->setStyleSheet(style);
}

void NoticesWidget::closeWhenEmptied()
{
    // Filters or a search that match nothing keep the dock open, so that the
    // operator can change them; the list says so itself. A list emptied by a
    // reload (a start, "Показать всё") keeps it open for the notices to come.
    if (d->model.rowCount() > 0)
        return;
    hide();
    if (d->button)
        d->button->setChecked(false);
}

void NoticesWidget::markReadAll()
{
    // The rows that only the new-only filter let through leave the view.
    d->model.markAllRead();
}

void NoticesWidget::onButtonToggled(bool checked)
{
    if (checked) {
        showPlaced();
        return;
    }
    markReadAll();
    updateNoticesCount();
    hide();
}

void NoticesWidget::closeEvent(QCloseEvent *event)
{
    if (d->button)
        d->button->setChecked(false);
    QDockWidget::closeEvent(event);
}

void NoticesWidget::onVisibilityChanged(bool visible)
{
    if (visible)
        place();
}

void NoticesWidget::showPlaced()
{
    // Placed before it is mapped: the window system maps it there. Moved
    // only once mapped, it may be mapped where it was made and stay there
    // (a window manager that places a window as it maps it).
    if (!isVisible()) {
        // At the size it is shown with.
        if (!testAttribute(Qt::WA_Resized))
            adjustSize();
        place(true);
    }
    show();
}

void NoticesWidget::place(bool evenHidden)
{
    QWidget *anchor = d->anchor;
    if (!anchor || !isFloating() || !(isVisible() || evenHidden) || !anchor->isVisible())
        return;
    // At the bottom right of the map area (above the foot band's strip,
    // shown or not), within it where it has the room, so that it covers none
    // of the docks and bars around it: a dock taller or wider than the area
    // shrinks to fit, in a cramped area below its usual least size. Where it
    // leaves no room beside it for a toast, it stands above the toasts'
    // strip at the area's foot, so that they stand over the map below it. In
    // an area narrower than even its cramped width it keeps that corner,
    // where the operator looks for it, and reaches left over the dock beside
    // the map, within the window. Where even the cramped height does not
    // fit, it keeps to the area's top, off the window's title and menu bar.
    const QRect area = d->floating ? d->floating->mapArea() : QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // The window manager's frame, none before it has framed the window.
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
    QSize room = area.size() - frame;
    const int minimumWidth = qBound(crampedWidth(), room.width(), MinimumWidth);
    // The strip holds two toasts, however many show now: the dock keeps its
    // size while they come and go.
    int strip = 0;
    if (d->hintLayout) {
        const int shownWidth = qMax(minimumWidth, qMin(width(), room.width())) + frame.width();
        if (area.width() - shownWidth < HintLayout::LeastToastWidth)
            strip = qBound(0, d->hintLayout->stripHeight(2), room.height() - CrampedMinimumHeight);
    }
    room.setHeight(room.height() - strip);
    const QSize minimum(minimumWidth, qBound(CrampedMinimumHeight, room.height(), MinimumHeight));
    if (minimum != minimumSize())
        setMinimumSize(minimum);
    const QSize fitted = size().boundedTo(room).expandedTo(minimumSize());
    QRect outer(QPoint(), fitted + frame);
    outer.moveBottomRight(area.bottomRight() - QPoint(0, strip));
    outer.moveTop(qMax(area.top(), outer.top()));
    const QWidget *window = anchor->window();
    outer.moveLeft(qMax(window->mapToGlobal(QPoint(0, 0)).x(), outer.left()));
    if (fitted != size())
        resize(fitted);
    if (outer.topLeft() != frameGeometry().topLeft())
        qDebug().noquote() << "[NoticesWidget] The dock stands at" << outer << "over the map area" << area
                           << "above a strip of" << strip;
    move(outer.topLeft());
}

void NoticesWidget::schedulePlace()
{
    if (d->placeScheduled)
        return;
    d->placeScheduled = true;
    // After the window's layout has given the area its new size.
    QTimer::singleShot(0, this, [this] {
        d->placeScheduled = false;
        place();
    });
}

bool NoticesWidget::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && d->anchor
        && (watched == d->anchor || watched == d->anchor->window()) && isVisible())
        schedulePlace();
    return QDockWidget::eventFilter(watched, event);
}

bool NoticesWidget::removeNotice(int uid, bool updateDB)
{
    // Closing rows in the list acknowledges nothing: every important notice
    // still waits in its band, the shown one in front. What the server
    // withdraws leaves the band by noticeWithdrawn.
    if (uid == -1) {
        d->model.clear();
        if (updateDB)
            writeCache(QStringLiteral("Closing every notice"), [](NoticeStore &store) { return store.closeAll(); });
        updateNoticesCount();
        closeWhenEmptied();
        return true;
    }
    const int row = d->model.rowOfUid(uid);
    if (row < 0)
        return false;
    const int localId = d->model.at(row).localId;
    // Closed by the notice's row: a display uid may have been handed out again.
    if (updateDB)
        writeCache(QStringLiteral("Closing notice %1").arg(d->model.at(row).id),
                   [localId](NoticeStore &store) { return store.close(localId); });
    d->model.removeUid(uid);
    updateNoticesCount();
    closeWhenEmptied();
    return true;
}

void NoticesWidget::clearAll()
{
    removeNotice(-1, true);
}

void NoticesWidget::restoreAll()
{
    emptyList();
    // The list is read again once every notice is open in the cache, unless
    // the run it was asked in has ended meanwhile.
    const int run = d->run;
    writeCache(QStringLiteral("Reopening every notice"), [](NoticeStore &store) { return store.reopenAll(); },
               [this, run](bool) {
                   if (run != d->run || !d->manager->isRunning())
                       return;
                   // A push stored meanwhile is kept: the server does not send it again.
                   d->manager->clearQueue(true);
                   d->manager->addTask(NoticesTask::Load, true);
               });
}

void NoticesWidget::onRowClicked(int uid, const QVariant &code)
{
    const int row = d->model.rowOfUid(uid);
    if (row < 0)
        return;
    switch (code.toInt()) {
    case CloseButton:
        removeNotice(uid, true);
        break;
    case TitleButton:
        emit onNoticeClicked(noticeJson(d->model.at(row)));
        break;
    default:
        qDebug() << "Unknow button type" << code;
        break;
    }
}

void NoticesWidget::onShowOnMapClicked(const QVariant &uid)
{
    const int row = d->model.rowOfUid(uid.toInt());
    if (row < 0)
        return;
    const NoticeRecord &shown = d->model.at(row);
    QJsonObject notice = noticeJson(shown);
    notice.insert(QStringLiteral("timeString"),
                  DisplayFormat::dateTime(QDateTime::fromSecsSinceEpoch(shown.time + d->timeOffset()),
                                          QStringLiteral("hh:mm dd.MM.yy")));
    emit showNoticePopup(notice);
}
