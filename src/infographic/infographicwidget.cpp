/*
 * Turns the selected item of the object tree and a period of days into a report request, and the
 * answer into script calls on a web page. Changes go through doWork(), which answers from a cache
 * keyed by the request's JSON or starts a delay that ends in load(). load() subscribes with the
 * server; onJobComplited() ends the run, caches the report and then either draws it or starts the
 * pending request. The busy flag, the run number and the pending request in Private keep these
 * steps apart, and nothing is sent before the page has reported ready.
 */
#include "infographic/infographicwidget.h"

#include <QCache>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>

#include <cmath>

#include "deviceslist/deviceslist.h"
#include "appsettings/appsettings.h"
#include "general/displayformat.h"
#include "general/commondata.h"
#include "general/messagetojson.h"
#include "general/utils.h"
#include "infographic/infographicwebview.h"
#include "qmltreemodel/qmltreemodel.h"
#include "packet.pb.h"
#include "reports.pb.h"
#include "webscriptsmanager/scriptliteral.h"
#include "webscriptsmanager/webkitscriptsmanager.h"
#include "websocketclient/websocketclient.h"
#include "widgets/calendarpopup.h"

static void initInfographicResources()
{
    Q_INIT_RESOURCE(img);
}

namespace {

const char kTag[] = "[InfographicWidget]";
// TooManyObjectsMessage names the same number, so the two change together. Exactly 1000 objects
// still pass the check in load().
constexpr int MaxObjects = 1000;
// Reports are inserted at QCache's default cost of 1, so this limit counts reports and not bytes.
constexpr int CacheSize = 64;
const QString SavePathKey = QStringLiteral("Infographic/SavePath");

// The text serves both as the cache key and as the test whether two requests are equal.
QString jsonOf(const PBGetDeviceReportList &request)
{
    QByteArray out;
    messageToJson(request, out);
    return QString::fromUtf8(out);
}

// current / total as a rounded percentage (halves upwards); 0 for no total.
int percentOf(int current, int total)
{
    if (total == 0)
        return 0;
    // Adding 0.5 before floor() does the rounding: 1 of 8 is 12.5 and becomes 13, 1 of 3 is 33.3
    // and becomes 33.
    return int(std::floor(float(current) / float(total) * 100.0f + 0.5f));
}

QToolButton *toolButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    return button;
}

}

const QString InfographicWidget::TooManyObjectsMessage =
    QStringLiteral("Выберите группу, содержащую<br>не более 1000 объектов");
const QString InfographicWidget::NoDataMessage = QStringLiteral("Нет данных за выбранный период");
const QString InfographicWidget::FailedMessage = QStringLiteral("Не удалось получить данные инфографики");

struct InfographicWidget::Private
{
    WebSocketClient *client = nullptr;
    CommonData *commonData = nullptr;
    QSettings *settings = nullptr;

    QWidget *contents = nullptr;
    QFrame *frame = nullptr;
    QPushButton *btnDate = nullptr;
    QToolButton *btn7days = nullptr;
    QToolButton *btn14days = nullptr;
    QToolButton *btnSave = nullptr;
    QToolButton *btnRefresh = nullptr;
    InfographicWebView *view = nullptr;

    QSharedPointer<DevicesList> devicesList;
    QVariant currentTag;
    QList<int> objectIds;
    QTimer requestTimer;
    // 0 while no subscription is held; the destructor and onJobComplited() unsubscribe only for
    // another value.
    int uid = 0;
    // Numbers the runs: packets of a run that has ended are dropped.
    quint64 run = 0;
    QWidget *mainWindow = nullptr;
    QCache<QString, QString> cache;
    // The request last started. While it runs, load() compares newer ones with it.
    PBGetDeviceReportList currentRequest;
    QString title;
    // A cleared message means that nothing waits. has_script() is the test for it, because
    // makeGetter() sets the script name in every request.
    PBGetDeviceReportList pendingRequest;
    bool busy = false;
    // The running request ended with an error packet or an unreadable one.
    bool failed = false;
    QDateTime periodStart;
    // Kept at periodStart plus days: code that changes either of them must set this again before
    // calling doWork().
    QDateTime periodEnd;
    bool pageReady = false;
    // Matches the 7-day button, which the constructor checks without running its handler.
    int days = 7;

    int timeOffset() const { return commonData ? commonData->timeOffset : 0; }
    QmlTreeModelItem *currentItem() const
    {
        return devicesList ? devicesList->model()->currentItem() : nullptr;
    }
    void runScript(const QString &script)
    {
        if (WebKitScriptsManager *runner = view->scriptsManager())
            runner->runScript(script);
    }
};

InfographicWidget::InfographicWidget(QWidget *parent, WebSocketClient *client, CommonData *commonData,
                                     QSettings *settings)
    : QDockWidget(parent)
    , d(std::make_unique<Private>())
{
    initInfographicResources();
    setFloating(true);
    d->client = client;
    d->commonData = commonData;
    d->settings = settings ? settings : AppSettings::shared();
    d->mainWindow = parent;
    d->cache.setMaxCost(CacheSize);

    // The form.
    setObjectName(QStringLiteral("InfographicWidget"));
    setWindowTitle(QStringLiteral("Инфографика"));
    resize(900, 600);
    d->contents = new QWidget(this);
    d->contents->setObjectName(QStringLiteral("dockWidgetContents"));
    auto *verticalLayout = new QVBoxLayout(d->contents);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(4);
    verticalLayout->setContentsMargins(3, 3, 3, 3);
    d->frame = new QFrame(d->contents);
    d->frame->setObjectName(QStringLiteral("frame"));
    d->frame->setFrameShape(QFrame::StyledPanel);
    d->frame->setFrameShadow(QFrame::Raised);
    d->frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *horizontalLayout = new QHBoxLayout(d->frame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(4);
    horizontalLayout->setContentsMargins(3, 3, 3, 3);
    d->btnDate = new QPushButton(QStringLiteral(" Дата.."), d->frame);
    d->btnDate->setObjectName(QStringLiteral("btnDate"));
    d->btnDate->setMaximumWidth(70);
    d->btnDate->setIcon(QIcon(QStringLiteral(":/img/calendar-10-12.png")));
    d->btn7days = toolButton(d->frame, "btn7days", QStringLiteral("7 дн."));
    d->btn7days->setMinimumHeight(24);
    d->btn7days->setCheckable(true);
    // Checked before the toggled signals are connected, so building the form does not start any
    // work.
    d->btn7days->setChecked(true);
    d->btn14days = toolButton(d->frame, "btn14days", QStringLiteral("14 дн."));
    d->btn14days->setMinimumHeight(24);
    d->btn14days->setCheckable(true);
    d->btnSave = toolButton(d->frame, "btnSave", QStringLiteral("..."));
    d->btnSave->setMinimumSize(24, 24);
    d->btnSave->setIcon(QIcon(QStringLiteral(":/img/save-12.png")));
    d->btnSave->setToolTip(QStringLiteral("Сохранить"));
    d->btnRefresh = toolButton(d->frame, "btnRefresh", QStringLiteral("..."));
    d->btnRefresh->setMinimumSize(24, 24);
    d->btnRefresh->setIcon(QIcon(QStringLiteral(":/img/sync-16.png")));
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout->addWidget(d->btnDate);
    horizontalLayout->addWidget(d->btn7days);
    horizontalLayout->addWidget(d->btn14days);
    horizontalLayout->addWidget(d->btnSave);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout->addWidget(d->btnRefresh);
    verticalLayout->addWidget(d->frame);
    setWidget(d->contents);

    d->view = new InfographicWebView(d->settings);
    verticalLayout->addWidget(d->view);
    // init() creates the runner, so it must come before the connection below: scriptsManager() is
    // null until then.
    d->view->init();
    connect(d->view->scriptsManager(), &AbstractWebScriptsManager::ready, this, &InfographicWidget::onPageReady);
    if (!d->settings->value(QStringLiteral("Debug"), false).toBool())
        d->view->setContextMenuPolicy(Qt::NoContextMenu);

    d->requestTimer.setSingleShot(true);
    d->requestTimer.setInterval(1000);
    connect(d->btn7days, &QToolButton::toggled, this,
            [this](bool checked) { onPeriodButton(d->btn7days, d->btn14days, 7, checked); });
    connect(d->btn14days, &QToolButton::toggled, this,
            [this](bool checked) { onPeriodButton(d->btn14days, d->btn7days, 14, checked); });
    // The request is built when the delay ends, not when it starts, so it carries the selection
    // and period of that moment.
    connect(&d->requestTimer, &QTimer::timeout, this, [this] { load(makeGetter()); });
    connect(d->btnDate, &QPushButton::clicked, this, &InfographicWidget::showCalendar);
    connect(d->btnRefresh, &QToolButton::clicked, this, [this] {
        // The stored result has to go first, or doWork() would answer from the cache and the
        // server would not be asked.
        removeCached(makeGetter());
        doWork();
    });
    connect(d->btnSave, &QToolButton::clicked, this, &InfographicWidget::saveImage);

    d->periodStart = QDateTime(defaultPeriodStart(QDate::currentDate()), QTime(0, 0));
    d->periodEnd = d->periodStart.addDays(d->days);
    // Stays off until the first run ends in onJobComplited().
    d->btnSave->setEnabled(false);
}

InfographicWidget::~InfographicWidget()
{
    qDebug() << "InfographicWidget::~InfographicWidget";
    // Emitted before disconnect(), which cuts off everything connected to this object's signals;
    // the other way round nobody would hear it.
    emit finished();
    disconnect();
    d->requestTimer.stop();
    if (d->uid != 0 && d->client)
        d->client->unsubscribe(this, d->uid);
}

void InfographicWidget::setDevicesList(const QSharedPointer<DevicesList> &devicesList)
{
    d->devicesList = devicesList;
    if (!devicesList)
        return;
    connect(devicesList->model(), &QmlTreeModel::currentItemChangedQML, this,
            &InfographicWidget::onDevicesListItemChanged);
    // Both signals may report the same change. The second call finds the tag already stored in
    // currentTag and returns.
    connect(devicesList->model(), &QmlTreeModel::currentItemChanged, this,
            &InfographicWidget::onDevicesListItemChanged);
}

InfographicWebView *InfographicWidget::webView() const { return d->view; }
QPushButton *InfographicWidget::dateButton() const { return d->btnDate; }
QToolButton *InfographicWidget::sevenDaysButton() const { return d->btn7days; }
QToolButton *InfographicWidget::fourteenDaysButton() const { return d->btn14days; }
QToolButton *InfographicWidget::saveButton() const { return d->btnSave; }
QToolButton *InfographicWidget::refreshButton() const { return d->btnRefresh; }
QDateTime InfographicWidget::periodStart() const { return d->periodStart; }
QDateTime InfographicWidget::periodEnd() const { return d->periodEnd; }
int InfographicWidget::days() const { return d->days; }
bool InfographicWidget::isBusy() const { return d->busy; }
bool InfographicWidget::isPageReady() const { return d->pageReady; }
QString InfographicWidget::title() const { return d->title; }

void InfographicWidget::setRequestDelay(int ms)
{
    d->requestTimer.setInterval(ms);
}

QDate InfographicWidget::defaultPeriodStart(const QDate &today)
{
    // dayOfWeek() counts from Monday as 1 to Sunday as 7. A Wednesday goes back 3 + 6 = 9 days to
    // the Monday of the week before, a Monday goes back 7 and a Sunday 13.
    return today.addDays(-(today.dayOfWeek() + 6));
}

int InfographicWidget::dutyStart(int timeOffset, int localOffset)
{
    // Offsets of 0 and 10800 give -10800, which becomes 75600, that is 21:00. Only one day is
    // added or taken away, so the result is within 0..86399 as long as the sum starts between
    // -86400 and 172799.
    int time = -timeOffset - localOffset;
    if (time < 0)
        time += 86400;
    else if (time >= 86400)
        time -= 86400;
    return time;
}

void InfographicWidget::start()
{
    qDebug() << "InfographicWidget::start";
    // An address in the settings takes precedence over the one from the common data.
    QString url = d->settings->value(QStringLiteral("Charts/Url")).toString();
    if (url.isEmpty() && d->commonData)
        url = d->commonData->url(QStringLiteral("charts"));
    d->view->start(QUrl(url));
    show();
}

// Ends the life of the dock. The timer and the tree are cut off first so that neither starts new
// work before the deletion, which deleteLater() leaves to the event loop; the caller can therefore
// still use the object until it returns there.
void InfographicWidget::reset()
{
    qDebug() << "InfographicWidget::reset";
    d->requestTimer.stop();
    if (d->devicesList)
        disconnect(d->devicesList->model(), nullptr, this, nullptr);
    deleteLater();
}

void InfographicWidget::onPageReady()
{
    d->pageReady = true;
    // Forgetting the tag lets an item that was selected before the page was ready pass the
    // comparison in onDevicesListItemChanged(), so that its report is asked for now.
    d->currentTag = QVariant();
    onDevicesListItemChanged();
}

void InfographicWidget::onDevicesListItemChanged()
{
    QmlTreeModelItem *item = d->currentItem();
    if (!item || item->tag() == d->currentTag)
        return;
    d->currentTag = item->tag();
    d->objectIds.clear();
    // A positive tag is itself the object id to ask for. Any other item counts as a group, and the
    // positive tags in its subtree are collected instead.
    if (item->tag().toInt() > 0) {
        d->objectIds.append(item->tag().toInt());
    } else {
        for (QmlTreeModelItem *child : QmlTreeModel::subtreeItems(item)) {
            if (child->tag().toInt() > 0)
                d->objectIds.append(child->tag().toInt());
        }
    }
    doWork();
}

// Keeps exactly one of the two buttons checked, also when the operator clicks the checked one.
// Clicking 14 while 7 is checked unchecks 7, whose handler finds 14 already checked; setChecked()
// then changes nothing and emits nothing, which ends the recursion. Back in the outer call days
// becomes 14, and the period end is computed again from it.
void InfographicWidget::onPeriodButton(QToolButton *button, QToolButton *other, int days, bool checked)
{
    // Setting the other button runs its own handler first, with the old length.
    other->setChecked(!checked);
    if (button->isChecked())
        d->days = days;
    d->periodEnd = d->periodStart.addDays(d->days);
    doWork();
}

void InfographicWidget::setPeriodStart(const QDate &date)
{
    d->periodStart = QDateTime(date, QTime(0, 0));
    d->periodEnd = d->periodStart.addDays(d->days);
    doWork();
}

void InfographicWidget::showCalendar()
{
    auto *popup = new CalendarPopup;
    popup->setObjectName(QStringLiteral("infographicCalendar"));
    popup->move(mapToGlobal(QPoint(d->btnDate->pos().x() - 100, d->btnDate->pos().y() + 35)));
    // Set before the signal is connected; otherwise preselecting the current start date would
    // count as a choice.
    popup->setSelectedDate(d->periodStart.date());
    QPointer<CalendarPopup> guard(popup);
    connect(popup, &QCalendarWidget::selectionChanged, this, [this, guard] {
        if (!guard)
            return;
        // The date is taken out before close(), and the popup is not touched afterwards.
        const QDate date = guard->selectedDate();
        guard->close();
        setPeriodStart(date);
    });
    popup->show();
}

// Draws a cached result at once and otherwise starts the delay. Starting a running QTimer begins
// its interval anew, so a burst of changes leads to one load() after the last of them.
void InfographicWidget::doWork()
{
    qDebug() << "InfographicWidget::doWork";
    QString data;
    if (cachedData(makeGetter(), &data))
        setChartsData(data);
    else
        d->requestTimer.start();
}

// Builds the message afresh from the current state, for sending as well as for looking up and
// removing cached results. Anything added here that differs from call to call would change the
// key, and the cache would no longer find its entries.
PBGetDeviceReportList InfographicWidget::makeGetter() const
{
    const int offset = d->timeOffset();
    const int local = localUtcOffset();
    PBGetDeviceReportList request;
    request.set_name("Infographic");
    request.set_script("rep_summary_duties.js");
    // d gives non-const access even in this const method; qAsConst keeps the loop from detaching a
    // shared list.
    for (int id : qAsConst(d->objectIds))
        request.add_iddevlist(id);
    // Both ends are moved by the same offset, so the length of the period is kept: an offset of
    // 120 asks for a span that begins and ends 120 seconds earlier.
    request.set_timestart(quint32(d->periodStart.toSecsSinceEpoch() - offset));
    request.set_timeend(quint32(d->periodEnd.toSecsSinceEpoch() - offset));
    request.set_timezone(local);
    // Asks for the progress packets that the callback in load() evaluates.
    request.set_subscribeprogress(true);
    PBDuty *duty = request.add_dutylist();
    duty->set_time(dutyStart(offset, local));
    duty->set_duration(86400);
    return request;
}

bool InfographicWidget::cachedData(const PBGetDeviceReportList &request, QString *data)
{
    // The cache keeps ownership of the string, so the text is copied out before a later insert can
    // evict it. On a miss *data is left as it was.
    const QString *found = d->cache.object(jsonOf(request));
    if (!found)
        return false;
    *data = *found;
    return true;
}

void InfographicWidget::removeCached(const PBGetDeviceReportList &request)
{
    d->cache.remove(jsonOf(request));
}

// Starts a run, or puts the request aside. Too many objects only bring up a message; during a run,
// or before the page is ready, the request goes to pendingRequest. onJobComplited() hands a
// waiting request back to this method, so it has to clear busy before it does.
void InfographicWidget::load(const PBGetDeviceReportList &request)
{
    if (request.iddevlist_size() > MaxObjects) {
        showMessage(TooManyObjectsMessage);
        return;
    }
    const QString json = jsonOf(request);
    if (d->busy || !d->pageReady) {
        // The answer to an equal request is already on its way, so only a different one is kept,
        // replacing whatever waited before.
        if (jsonOf(d->currentRequest) != json)
            d->pendingRequest = request;
        return;
    }
    // A pending request equal to this one would only ask the same again.
    if (d->pendingRequest.has_script() && jsonOf(d->pendingRequest) == json)
        d->pendingRequest.Clear();
    d->busy = true;
    d->btnSave->setEnabled(false);
    d->currentRequest = request;
    showLoader();
    if (!d->client) {
        qWarning() << kTag << "onReport error" << "no connection";
        // Without a connection the run still ends through onJobComplited(), which clears the busy
        // state and replaces the loader with the failure message or the pending request.
        d->failed = true;
        onJobComplited(request);
        return;
    }
    // onJobComplited() raises the counter as well, so late packets are dropped even when no new
    // run has started: run 1 ends and leaves 2, the next run takes 3. The callback also holds its
    // own copy of the request, so the report is cached under what was asked and not under the
    // current selection.
    const quint64 run = ++d->run;
    const int uid = d->client->subscribe(
        PTGetDeviceReportList, request, this, [this, run, request](const PBPacket &packet) {
            if (run != d->run || !d->busy)
                return;
            if (packet.has_errorcode()) {
                qWarning().noquote() << kTag << "onReport error" << QString::fromStdString(packet.errorstring());
                d->failed = true;
                onJobComplited(request);
                return;
            }
            PBDeviceReportList list;
            if (!list.ParseFromString(packet.data())) {
                qWarning() << kTag << "onReport parse error";
                d->failed = true;
                onJobComplited(request);
                return;
            }
            // At 3 of 10 the run goes on. At 10 of 10 it ends, with a report or without one. At 0
            // of 0 it goes on unless the packet already carries a report. A packet without
            // progress is taken as the final answer.
            if (list.has_progress()) {
                setProgress(percentOf(list.progress().current(), list.progress().total()));
                // The last progress packet without a report is the answer "nothing to show".
                if (list.progress().current() < list.progress().total()
                    || (list.reports_size() == 0 && list.progress().total() == 0))
                    return;
            }
            onJobComplited(request, list);
        });
    // A refused request has ended inside subscribe already.
    if (run == d->run && d->busy)
        d->uid = uid;
}

void InfographicWidget::onJobComplited(const PBGetDeviceReportList &request)
{
    onJobComplited(request, PBDeviceReportList());
}

// Ends a run, successful or not, and decides what follows. Subscription, run number, busy and
// failed are all settled before anything else, because load(next) may start another run from
// inside this method.
void InfographicWidget::onJobComplited(const PBGetDeviceReportList &request, const PBDeviceReportList &result)
{
    if (d->uid != 0) {
        if (d->client)
            d->client->unsubscribe(this, d->uid);
        d->uid = 0;
    }
    ++d->run;
    d->busy = false;
    const bool failed = d->failed;
    d->failed = false;
    d->btnSave->setEnabled(true);
    const bool pending = d->pendingRequest.has_script();
    if (result.reports_size() == 0) {
        // The loader must not spin for ever: say so, or ask for what came meanwhile.
        if (pending) {
            // Copied before the clearing, since load() takes a reference and may itself clear
            // pendingRequest; passing the member would empty the request while it is being sent.
            const PBGetDeviceReportList next = d->pendingRequest;
            d->pendingRequest.Clear();
            load(next);
        } else {
            showMessage(failed ? FailedMessage : NoDataMessage);
        }
        return;
    }
    QByteArray report;
    messageToJson(result.reports(0), report);
    const QString data = QString::fromUtf8(report);
    // The cache takes ownership of the new string. The report is stored even when a pending
    // request supersedes it, so going back to that selection needs no new request.
    d->cache.insert(jsonOf(request), new QString(data));
    if (pending) {
        const PBGetDeviceReportList next = d->pendingRequest;
        d->pendingRequest.Clear();
        load(next);
    } else {
        setChartsData(data);
    }
}

void InfographicWidget::setChartsData(const QString &data)
{
    QmlTreeModelItem *item = d->currentItem();
    // The wording goes by the item's children, whereas the object ids are gathered by its tag.
    const bool group = item && !item->children().isEmpty();
    // The page shows this title and the saved picture's name is made from
    // it, so both name the same period: from its start to its end (00:00 of
    // the day after its last day, as the server is asked for it).
    d->title = (group ? QStringLiteral("Группа: '") : QStringLiteral("Объект: '")) + (item ? item->name() : QString())
        + QStringLiteral("', период: ") + DisplayFormat::date(d->periodStart.date(), QStringLiteral("dd.MM.yy"))
        + QStringLiteral(" - ") + DisplayFormat::date(d->periodEnd.date(), QStringLiteral("dd.MM.yy"));
    // Title and report become part of script source, so both are passed through ScriptLiteral; a
    // quote in an item's name would otherwise end the string early.
    d->runScript(QStringLiteral("setChartsData(") + ScriptLiteral::string(d->title) + QLatin1Char(',')
                 + ScriptLiteral::string(data) + QLatin1Char(',') + QString::number(d->timeOffset())
                 + QStringLiteral(");"));
}

void InfographicWidget::setProgress(int percentage)
{
    if (d->pageReady)
        d->runScript(QStringLiteral("setProgress(%1);").arg(percentage));
}

void InfographicWidget::showMessage(const QString &text)
{
    // A text that comes before the page is ready is dropped, not kept for later.
    if (d->pageReady)
        d->runScript(QStringLiteral("showMessage(") + ScriptLiteral::string(text) + QStringLiteral(");"));
}

void InfographicWidget::showLoader()
{
    if (!d->pageReady)
        return;
    d->runScript(QStringLiteral("showLoader();"));
    setProgress(0);
}

QString InfographicWidget::imageFileName(const QString &title)
{
    QString name = title;
    // Backslashes and double quotes are treated before the loop, which would turn them into
    // dashes. For example, Группа: 'A/B "C"' becomes Группа- 'A-B 'C''.png.
    name.remove(QLatin1Char('\\'));
    name.replace(QLatin1Char('"'), QLatin1Char('\''));
    for (const QChar c : QStringLiteral("<>:\"/\\|?*"))
        name.replace(c, QLatin1Char('-'));
    return name.trimmed() + QStringLiteral(".png");
}

QString InfographicWidget::proposedFolder(const QString &stored)
{
    // The test for empty is needed because QDir takes an empty path as the current directory,
    // which would make a missing setting look like an existing folder.
    if (!stored.isEmpty() && QDir(stored).exists())
        return stored;
    for (const QStandardPaths::StandardLocation location :
         {QStandardPaths::DocumentsLocation, QStandardPaths::PicturesLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QDir(folder).exists())
            return folder;
    }
    return QDir::homePath();
}

void InfographicWidget::saveImage()
{
    const QString folder = proposedFolder(d->settings->value(SavePathKey).toString());
    // Window-modal and answered through its signal: no nested event loop.
    auto *dialog = new QFileDialog(this, QStringLiteral("Сохранение"), folder, QStringLiteral("Формат PNG (*.png)"));
    dialog->setObjectName(QStringLiteral("infographicSaveDialog"));
    // The dialog is a child of the dock; without this attribute each one would stay in memory
    // until the dock itself is deleted.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(folder + QLatin1Char('/') + imageFileName(d->title));
    connect(dialog, &QFileDialog::fileSelected, this, &InfographicWidget::saveImageTo);
    dialog->open();
}

QImage InfographicWidget::pageImage() const
{
    QWebPage *page = d->view->page();
    QWebFrame *frame = page ? page->mainFrame() : nullptr;
    // Without a frame only the visible part of the widget can be taken.
    if (!frame)
        return d->view->grab().toImage();
    // WebKit lays a changed page out lazily, so contentsSize() can still be the size before the charts were
    // drawn; asking the document for its height lays it out now.
    frame->evaluateJavaScript(QStringLiteral("document.documentElement.scrollHeight"));
    // The page is laid out once at its full size, drawn and put back.
    const QSize viewport = page->viewportSize();
    // Never smaller than the visible area: contents of 900x1800 in a 900x500 viewport give
    // 900x1800, contents of 600x300 give 900x500.
    const QSize full = frame->contentsSize().expandedTo(viewport);
    page->setViewportSize(full);
    QImage image(full, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and a page need not paint its whole background.
    image.fill(Qt::white);
    QPainter painter(&image);
    frame->render(&painter, QWebFrame::ContentsLayer);
    // Painting has to be finished before the image is returned, and the painter object itself
    // lives until the method ends.
    painter.end();
    page->setViewportSize(viewport);
    return image;
}

void InfographicWidget::saveImageTo(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    // The format is named explicitly, so a file name typed without .png still gets PNG data.
    if (!pageImage().save(fileName, "PNG")) {
        qWarning().noquote() << kTag << "the picture was not saved:" << fileName;
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Ошибка"),
                                    QStringLiteral("Не удалось сохранить изображение в файл\n%1").arg(fileName),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("infographicSaveError"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    // Reached only after a successful save, so a folder that could not be written to is not
    // proposed next time.
    d->settings->setValue(SavePathKey, QFileInfo(fileName).absolutePath());
}

void InfographicWidget::closeEvent(QCloseEvent *event)
{
    // Closing the dock disposes of it instead of just hiding it. The deletion is deferred, so the
    // base class can still handle the event.
    reset();
    QDockWidget::closeEvent(event);
}

void InfographicWidget::resizeEvent(QResizeEvent *event)
{
    QDockWidget::resizeEvent(event);
    // Size changes before the page is ready are not passed on.
    if (d->pageReady)
        d->runScript(QStringLiteral("updateInfographic();"));
}
