/*
 * Runs the page with the object list and joins the list, its QML view, the search and filter
 * controls and the windows opened from them. init() builds the list and must come before start(),
 * reset() and the view menu entries, which use it directly. A login then runs from start() to
 * reset(), and the list's own reset signal comes back through onReset() to clear the bar and the
 * filter. A change of the current row goes from the tree model into the common data and on to the
 * information dock if one exists. Hovering a row starts a timer that ends in a tool tip.
 */
#include "devicestab/devicestab.h"

#include "advancedsearch/devicesliststabwidget.h"
#include "advancedsearch/dialogadvancedsearch.h"
#include "general/commondata.h"
#include "general/useraccount.h"
#include "dashboard/devicedashboard.h"
#include "gallery/gallerymanager.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/deviceslistview.h"
#include "devicestabactions/devicestabactions.h"
#include "devicestab/devicestabmessages.h"
#include "objectinfo/objectinfowidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "ui_devicestab.h"
#include "general/utils.h"
#include "logging/eventlooplagprobe.h"
#include "widgets/hintlayout.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"
#include "widgets/waitingspinnerwidget.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QDebug>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

namespace {

// Read in the constructor and written back in the destructor; in between the mask lives in the
// messages object.
const char *const StatusMaskKey = "DevicesTab/DeviceStatusMask";

// Where QToolTip puts a tip of that text shown at pos (its label's size, a
// little below and right of the point), near enough to tell what it covers.
QRect hoverCardRect(const QPoint &pos, const QString &html)
{
    // The tip does not exist yet, so a label that is never shown is given the same font, wrapping
    // and margin and asked for its size.
    QLabel probe;
    probe.setFont(QToolTip::font());
    probe.setWordWrap(Qt::mightBeRichText(html));
    probe.setMargin(1 + probe.style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, &probe));
    probe.setText(html);
    // A tip asked for at (100, 200) whose label wants 300 by 80 gives a rectangle from (102, 216),
    // 301 wide and 80 high.
    return QRect(pos + QPoint(2, 16), probe.sizeHint() + QSize(1, 0));
}

// A dialog, a wizard or a message box is open where the card would go.
bool coversDialog(const QRect &card)
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [&card](const QWidget *window) {
        // The list of top level widgets holds hidden ones too, hence the visibility test.
        // QMessageBox and QWizard derive from QDialog, so the cast finds them as well. Both
        // rectangles are in screen coordinates.
        return qobject_cast<const QDialog *>(window) && window->isVisible()
            && window->frameGeometry().intersects(card);
    });
}

struct FilterEntry
{
    // UTF-8 bytes, so they are read with QString::fromUtf8().
    const char *text;
    // Cast to DevicesFilter in onDeviceFilter(). The entry with code 0 has to stay first, because
    // onReset() pairs the text of entry 0 with that code.
    int code;
};

// The filter menu in its order, each entry with the list's filter code.
const FilterEntry FilterEntries[] = {
    {"Все", 0},
    {"Избранное", 8},
    {"В движении", 11},
    {"На стоянке", 12},
    {"На связи", 1},
    {"Без связи", 2},
    {"Без координат", 3},
    {"Зажигание", 7},
    {"Охрана", 4},
    {"Блокировка", 5},
    {"Отключен", 6},
    {"В ремонте", 9},
    {"В простое", 10},
};

// What the information card shows of a row's marks: the marks and the tags
// that carry their comments.
QJsonArray marksOf(const QmlTreeModelItem *row)
{
    // An item without a valid tag is how the model answers for a tag it does not hold. Such an
    // item, like a null one, gives an empty array, while a real row gives three elements even if
    // none of the fields is set. followShownMarks() tells the two cases apart by that.
    if (!row || !row->tag().isValid())
        return QJsonArray();
    const QJsonObject fields = row->jsonObject();
    return QJsonArray{fields.value(QStringLiteral("f_repair")), fields.value(QStringLiteral("f_downtime")),
                      fields.value(QStringLiteral("tagsList"))};
}

} // namespace

// Resources of a static library must be registered from the global namespace.
static void initTabResources()
{
    Q_INIT_RESOURCE(img);
}

// State of the tab. Windows that may be destroyed on their own are held by QPointer, which then
// reads null, so the methods test the pointer and create the window again when needed.
class DevicesTabPrivate
{
public:
    ShellServices services;
    QWidget *monitoringWidget = nullptr;
    Ui::PageDevicesList *ui = nullptr;
    QWidget *page = nullptr;
    // Null while no spinner turns; startSpinner() and stopSpinner() decide by that.
    WaitingSpinnerWidget *spinner = nullptr;
    QSharedPointer<DevicesList> devicesList;
    DevicesTabMessages messages;
    CommonData *commonData = nullptr;
    int demoPagesDelayMs = 5000;
    QQuickWidget *quickWidget = nullptr;
    QMenu *filterMenu = nullptr;
    DevicesListsTabWidget *listsTabWidget = nullptr;
    QTimer hoverTimer;
    // 0 is the start value and also the tag of the no-group row; neither gets a summary.
    int hoveredTag = 0;
    // Screen coordinates, fixed when the row is hovered and used when the timer fires.
    QPoint toolTipPos;
    // The summary shown last, to tell it from the tool tips of others.
    QString hoverCardText;
    bool showDeviceToolTip = false;
    int sceneGraphRetryMs = 5000;
    DevicesTabActions *actions = nullptr;
    QPointer<ObjectInfoWidget> objectInfo;
    QPointer<DeviceDashboard> dashboard;
    QPointer<DialogAdvancedSearch> advancedSearch;
    QSharedPointer<GalleryManager> gallery;
    DeviceDashboard::AddressLookup addressLookup;
    std::function<QWidget *()> infographicOpener;
    QPointer<QWidget> infographic;
    QPointer<QAction> dashboardAction;
    // The marks and tags of the object the information card shows.
    QJsonArray objectInfoMarks;
    // The login whose reset closed an open infographic; its next start opens it again.
    QString reopenInfographicFor;
};

DevicesTab::DevicesTab(const ShellServices &services, QWidget *dock)
    : d(new DevicesTabPrivate)
{
    initTabResources();
    d->services = services;
    d->commonData = services.commonData;
    d->monitoringWidget = dock;
    d->page = new QWidget;
    d->ui = new Ui::PageDevicesList;
    d->ui->setupUi(d->page);

    // Starts true because without settings the default is taken with no conversion that could set
    // it. A stored text such as "abc" makes toInt() clear it, and the default mask is used
    // instead.
    bool ok = true;
    const int mask = d->services.settings
                         ? d->services.settings->value(StatusMaskKey, DevicesTabMessages::DefaultStatusMask).toInt(&ok)
                         : DevicesTabMessages::DefaultStatusMask;
    if (!ok)
        qWarning() << "[DevicesTab] unreadable" << StatusMaskKey << "in options.ini, using the default";
    d->messages.setDeviceStatusMask(ok ? mask : DevicesTabMessages::DefaultStatusMask);

    // Starting a running timer begins its interval anew, so moving from row to row keeps
    // postponing the summary. It appears once no new hover has come for one second, or for the
    // time given to setHoverDelay().
    d->hoverTimer.setSingleShot(true);
    d->hoverTimer.setInterval(1000);
    connect(&d->hoverTimer, &QTimer::timeout, this, &DevicesTab::showHoverPopup);
    // A window that takes the keyboard (a wizard or a dialog opening, another
    // program) ends the summary: it would stand over that window's text.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focused) {
        // Focus coming to the list's own window leaves the summary alone. A null window means that
        // the program has lost the focus, and this ends the summary too.
        const QWidget *list = d->quickWidget ? d->quickWidget->window() : nullptr;
        if (list && focused && focused == list->windowHandle())
            return;
        hideHoverPopup();
    });
}

DevicesTab::~DevicesTab()
{
    qDebug() << Q_FUNC_INFO;
    if (d->services.settings) {
        // Clicks in the status menu change the mask in memory, and this class stores it here.
        // sync() writes it out now instead of at a later turn of the event loop.
        d->services.settings->setValue(StatusMaskKey, d->messages.deviceStatusMask());
        d->services.settings->sync();
    }

    // Null if the panel has already been destroyed, for instance with its parent; deleting null
    // does nothing.
    delete d->dashboard;
    if (d->advancedSearch) {
        // Its destruction would uncheck a button of the form deleted below.
        d->advancedSearch->disconnect(this);
        delete d->advancedSearch;
    }
    // The information dock goes with the tab even once the main window holds
    // it: its gallery view must not outlive the server connection.
    delete d->objectInfo;
    delete d->ui;
    delete d->page;
    delete d;
}

bool DevicesTab::init()
{
    qDebug() << "Init" << Q_FUNC_INFO;

    // Created first because the QML view, the context actions and the bar of lists below are all
    // handed this list or its models.
    d->devicesList.reset(new DevicesList(d->services.client, d->services.account));
    d->devicesList->init();

    DevicesList *list = d->devicesList.data();
    // The spinner follows the list's state, so a reload that begins without start(), such as one
    // after a status menu click, can show it too.
    connect(list, &DevicesList::isReloadingChanged, this, [this] {
        if (d->devicesList->isReloading())
            startSpinner();
        else
            stopSpinner();
    });
    // The handler takes no arguments and asks the model for its current item, so it can serve both
    // signals.
    connect(list->model(), &QmlTreeModel::currentItemChanged, this, &DevicesTab::currentItemChanged);
    connect(list->model(), &QmlTreeModel::currentItemChangedQML, this, &DevicesTab::currentItemChanged);
    connect(list, &DevicesList::showObjectInfo, this, QOverload<int>::of(&DevicesTab::showObjectInfo));
    // A queued connection can carry the error value only if its type is registered. The signal is
    // connected before the view loads, so an error raised during loading also reaches the retry.
    qRegisterMetaType<QQuickWindow::SceneGraphError>("QQuickWindow::SceneGraphError");
    connect(d->ui->deviceListView, &QQuickWidget::sceneGraphError, this, &DevicesTab::onSceneGraphError);

    initQuickWidget();

    connect(d->ui->searchEdit, &QLineEdit::textChanged, list, &DevicesList::setSearchText);

    d->filterMenu = new QMenu(d->ui->btnFilter);
    // The code travels in the action's data, and onDeviceFilter() reads it back from whichever
    // action was triggered.
    for (const FilterEntry &entry : FilterEntries) {
        QAction *action = d->filterMenu->addAction(QString::fromUtf8(entry.text));
        action->setData(entry.code);
    }
    d->ui->btnFilter->setMenu(d->filterMenu);
    connect(d->filterMenu, &QMenu::triggered, this, &DevicesTab::onDeviceFilter);
    d->actions = new DevicesTabActions(d->services.client, d->commonData, d->services.hintLayout,
                                       d->ui->deviceListView, d->page, d->monitoringWidget, this);
    d->actions->setTreeModel(list->model());
    d->actions->setNetManager(list->netManager());
    connect(list->proxyModel(), &QmlTreeProxyModel::qmlRightClicked, d->actions,
            &DevicesTabActions::onDevicesContextMenuRequested);
    connect(list, &DevicesList::reloadFinished, d->actions, &DevicesTabActions::loadMenuGroupList);
    connect(list, &DevicesList::favoriteChanged, d->actions, &DevicesTabActions::onChangeFavorite);
    connect(d->actions, &DevicesTabActions::showDeviceEditorRequested, this,
            [this](int idDev) { showDeviceEditor(idDev, true); });
    connect(d->actions, &DevicesTabActions::showObjectInfoRequested, this,
            QOverload<int>::of(&DevicesTab::showObjectInfo));
    connect(d->actions, &DevicesTabActions::showDashboardRequested, this, &DevicesTab::showDashboard);
    connect(d->actions, &DevicesTabActions::showDeviceCmdWidgetRequested, this, &DevicesTab::showDeviceCmdWidget);

    connect(d->ui->btnSearchAdvanced, &QPushButton::toggled, this, &DevicesTab::onBtnAdvancedSearchClicked);
    // Answers the operator's clicks. Code that merely mirrors the window's state sets this button
    // under a QSignalBlocker; otherwise the mirrored state would come back here and open or close
    // the window again.
    connect(d->ui->btnCharts, &QToolButton::toggled, this, [this](bool checked) {
        if (checked)
            showInfographic();
        else
            closeInfographic();
    });

    d->listsTabWidget = new DevicesListsTabWidget(d->monitoringWidget, d->devicesList);
    d->listsTabWidget->hide();
    d->ui->verticalLayout->insertWidget(1, d->listsTabWidget);
    connect(list, &DevicesList::reloadFinished, d->listsTabWidget, &DevicesListsTabWidget::onTreeReloaded);
    connect(list, &DevicesList::reseted, this, &DevicesTab::onReset);
    // Where the quick search field is on the screen, for a benchmark that types into it.
    if (EventLoopLagProbe::enabled()) {
        connect(list, &DevicesList::reloadFinished, this, [this] {
            QLineEdit *edit = d->ui->searchEdit;
            const QRect field(edit->mapToGlobal(QPoint(0, 0)), edit->size());
            EventLoopLagProbe::note("search-field", QStringLiteral("%1 %2 %3 %4")
                                                        .arg(field.x()).arg(field.y()).arg(field.width())
                                                        .arg(field.height()));
        });
    }

    qDebug() << Q_FUNC_INFO << "complited";
    return true;
}

// Called from init() and again after a scene graph error, so it has to bear repeated calls.
void DevicesTab::initQuickWidget()
{
    d->quickWidget = d->ui->deviceListView;
    DevicesListView::Context context;
    context.model = d->devicesList ? d->devicesList->proxyModel() : nullptr;
    context.messages = &d->messages;
    // Guard mode and time offset are handed over as plain values, so the view keeps those of its
    // last load when the common data changes.
    context.guardMode = d->commonData && d->commonData->guardMode;
    context.timeOffset = d->commonData ? d->commonData->timeOffset : 0;
    context.dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    DevicesListView::load(d->quickWidget, context);

    QQuickItem *root = d->quickWidget->rootObject();
    // Without a root object there is nothing to connect. The page stays usable, but the list sends
    // no key presses or hovers.
    if (!root) {
        qWarning() << "[DevicesTab] the object list view did not load:" << d->quickWidget->errors();
        return;
    }
    // These signals are declared in QML, so they can be connected by their text only, and a
    // signature that does not match shows up as a warning at run time. Loading makes a new root
    // object, which is why the connections are made here and not in init().
    connect(root, SIGNAL(keyPressed(int)), this, SLOT(onListKeyPressed(int)));
    connect(root, SIGNAL(deviceHovered(QVariant,QVariant,QVariant,QString)),
            this, SLOT(onListDeviceHovered(QVariant,QVariant,QVariant,QString)));
}

void DevicesTab::start()
{
    qDebug() << "[DevicesTab] Start";
    // Shown at once, without waiting for the list to report a reload; the list's signal that the
    // reload has ended takes it away.
    startSpinner();
    d->devicesList->start();
    d->listsTabWidget->loadTabs();
    const QString login = d->services.account ? d->services.account->login : QString();
    // The login has to match, so another account does not inherit the open window. The empty test
    // keeps a missing wish from matching an empty login. Clearing below happens in either case, so
    // a wish is used at one start at most.
    if (!d->reopenInfographicFor.isEmpty() && d->reopenInfographicFor == login)
        showInfographic();
    d->reopenInfographicFor.clear();
    if (d->commonData && d->commonData->demoMode) {
        // With this as the context object, a pending call is dropped if the tab is destroyed
        // first. The delay is read here, so setDemoPagesDelay() has to come before start().
        QTimer::singleShot(d->demoPagesDelayMs, Qt::CoarseTimer, this, [this] {
            showInfographic();
            showDashboard();
        });
    }
}

void DevicesTab::reset()
{
    qDebug() << "[DevicesTab] Reset";
    // The operator's view (current row, open groups, scroll) as it is now, not
    // as it was at the last reload: the next login's tree comes back to it.
    d->devicesList->state();
    // The infographic belongs to the login that ends and closes with it; the
    // next login opens it again if the operator had it open.
    // A second reset before the next start (a failed reconnection) keeps it.
    if (d->infographic && d->infographic->isVisible() && d->services.account)
        d->reopenInfographicFor = d->services.account->login;
    // Comes after the view state and the open infographic have been noted, since both are to be
    // kept as they were before the tree goes.
    d->devicesList->reset();
    // Nothing loads until the next start: a tree cut short, or a login
    // granted whose start never came, leaves no busy sign turning.
    stopSpinner();
}

// Runs on the list's reseted signal and passes it on as the tab's own at the end, when the bar and
// the filter are already back at their start.
void DevicesTab::onReset()
{
    qDebug() << Q_FUNC_INFO;
    // Only the bar is emptied: the stored lists stay until the next start loads them.
    if (d->listsTabWidget)
        d->listsTabWidget->reset();
    // Destroyed on a later turn of the event loop, so a slot of the dialog that is still on the
    // call stack can finish first.
    if (d->advancedSearch)
        d->advancedSearch->deleteLater();
    // Stands in for a click on the first menu entry, so the list's filter and the button's tick,
    // font and text change by the same path as for the operator. onDeviceFilter() keeps no pointer
    // to the action, so a local one is enough.
    QAction all(QString::fromUtf8(FilterEntries[0].text));
    all.setData(0);
    onDeviceFilter(&all);
    emit reseted();
}

QSharedPointer<DevicesList> DevicesTab::devicesList() const
{
    return d->devicesList;
}

DevicesTabMessages *DevicesTab::messages() const
{
    return &d->messages;
}

QWidget *DevicesTab::widget() const
{
    return d->page;
}

QWidget *DevicesTab::infographic() const
{
    // Null before the first opening and again once the window has been destroyed.
    return d->infographic;
}

DevicesTabActions *DevicesTab::actions() const
{
    return d->actions;
}

void DevicesTab::setShowDeviceToolTip(bool show)
{
    d->showDeviceToolTip = show;
}

void DevicesTab::setHoverDelay(int ms)
{
    d->hoverTimer.setInterval(ms);
}

void DevicesTab::setSceneGraphRetryDelay(int ms)
{
    d->sceneGraphRetryMs = ms;
}

void DevicesTab::setDemoPagesDelay(int ms)
{
    d->demoPagesDelayMs = ms;
}

// Needs init() to have run: a stored setting can reach the list while the menu is still being
// filled.
void DevicesTab::addViewMenuEntries(QMenu *viewMenu)
{
    QAction *dashboard = viewMenu->addAction(QStringLiteral("Приборная панель"));
    dashboard->setObjectName(QStringLiteral("actionDashboard"));
    dashboard->setCheckable(true);
    dashboard->setChecked(d->dashboard && d->dashboard->isVisible());
    // The tick says whether the panel is open, however it was opened or closed.
    d->dashboardAction = dashboard;
    // triggered comes from the operator, while toggled would also follow the setChecked() calls
    // that mirror the panel, and would then open or close it again.
    connect(dashboard, &QAction::triggered, this, [this](bool checked) {
        if (checked)
            showDashboard();
        else if (d->dashboard)
            d->dashboard->close();
    });
    viewMenu->addSeparator();

    QSettings *settings = d->services.settings;
    QAction *hideEmpty = viewMenu->addAction(QStringLiteral("Скрывать пустые группы"));
    hideEmpty->setCheckable(true);
    connect(hideEmpty, &QAction::toggled, this, [this, settings](bool hide) {
        d->devicesList->setHideEmptyGroups(hide);
        if (settings)
            settings->setValue(QStringLiteral("HideEmptyGroups"), hide);
    });
    // Set after the connection, so a stored true runs the handler and reaches the list. A stored
    // false changes nothing on a new action, raises no signal and leaves the list as it is.
    hideEmpty->setChecked(settings && settings->value(QStringLiteral("HideEmptyGroups"), false).toBool());

    QAction *toolTip = viewMenu->addAction(QStringLiteral("Всплывающее окно информации"));
    toolTip->setCheckable(true);
    connect(toolTip, &QAction::toggled, this, [this, settings](bool show) {
        setShowDeviceToolTip(show);
        if (settings)
            settings->setValue(QStringLiteral("ShowDeviceToolTip"), show);
    });
    // On unless the settings say otherwise, also when there are no settings. A stored false raises
    // no signal, which fits because showDeviceToolTip starts as false.
    toolTip->setChecked(!settings || settings->value(QStringLiteral("ShowDeviceToolTip"), true).toBool());

    // Ordered by their texts, as a map orders them.
    const QMap<QString, uint> bits{
        {QStringLiteral("Скорость"), 0x1},         {QStringLiteral("Топливо"), 0x2},
        {QStringLiteral("Борт. напряжение"), 0x4}, {QStringLiteral("Одометр"), 0x8},
        {QStringLiteral("Спутники"), 0x10},        {QStringLiteral("Моточасы"), 0x20},
        {QStringLiteral("Температура"), 0x40},     {QStringLiteral("Стоянка/движение"), 0x80},
        {QStringLiteral("Метки"), 0x100},          {QStringLiteral("Доп. датчики"), 0x200},
    };
    auto *statusMenu = new QMenu(QStringLiteral("Строка состояния объекта"), viewMenu);
    const uint mask = uint(d->messages.deviceStatusMask());
    for (auto it = bits.cbegin(); it != bits.cend(); ++it) {
        QAction *entry = statusMenu->addAction(it.key());
        entry->setCheckable(true);
        entry->setData(it.value());
        // A mask of 0x5 ticks the entries with 0x1 and 0x4 and leaves the others clear.
        entry->setChecked((mask & it.value()) != 0);
    }
    // One connection on the menu serves its entries; the slot finds the bit in the data of the
    // triggered one.
    connect(statusMenu, &QMenu::triggered, this, &DevicesTab::onStatusMenuClicked);
    viewMenu->addMenu(statusMenu);
}

QAbstractButton *DevicesTab::muteButton() const
{
    return d->ui->btnMuteSound;
}

void DevicesTab::clearSearch()
{
    d->ui->searchEdit->clear();
}

void DevicesTab::selectObject(int idDev)
{
    if (!d->devicesList)
        return;
    QmlTreeModel *model = d->devicesList->model();
    // A notice or link may name an object this account's tree does not hold
    // (removed, filtered out by the server, not loaded yet): the operator's
    // current row stays.
    if (!model->itemByTag(idDev)->tag().isValid()) {
        qWarning() << "[DevicesTab] Object" << idDev << "is not in the object list; the current row stays";
        return;
    }
    model->setCurrentItemByTag(idDev);
}

QString DevicesTab::currentObjectName() const
{
    if (!d->devicesList)
        return QString();
    QmlTreeModelItem *item = d->devicesList->model()->currentItem();
    // A current item without a valid tag means that no row is selected, and the name is then
    // empty.
    return item && item->tag().isValid() ? item->data(QStringLiteral("name")).toString() : QString();
}

void DevicesTab::startSpinner()
{
    // start() and the list's reload signal can both ask for the spinner. This check keeps it to
    // one, so a single stopSpinner() ends it however often it was asked for.
    if (d->spinner)
        return;
    d->spinner = new WaitingSpinnerWidget(d->ui->deviceListView, true, true);
    d->spinner->setColor(QColor(0x0C, 0x45, 0x7D));
    d->spinner->setNumberOfLines(15);
    d->spinner->setLineWidth(4);
    d->spinner->start();
}

void DevicesTab::stopSpinner()
{
    if (!d->spinner)
        return;
    d->spinner->stop();
    delete d->spinner;
    // The pointer is a plain one and does not clear itself; left set, it would keep startSpinner()
    // from making a new spinner.
    d->spinner = nullptr;
}

void DevicesTab::onStatusMenuClicked(QAction *act)
{
    const uint bit = act->data().toUInt();
    uint mask = uint(d->messages.deviceStatusMask());
    // The action has already changed its tick when triggered arrives, so isChecked() is the new
    // state. Unticking 0x2 in a mask of 0x7 gives 0x5, and ticking it again gives 0x7.
    mask = act->isChecked() ? (mask | bit) : (mask & ~bit);
    d->messages.setDeviceStatusMask(int(mask));
    d->devicesList->reload(true);
}

void DevicesTab::onDeviceFilter(QAction *act)
{
    const int code = act->data().toInt();
    // The cast checks nothing, so the codes in FilterEntries have to stay in step with the values
    // of DevicesFilter.
    d->devicesList->setFilter(static_cast<DevicesFilter>(code));
    // Any code but 0 leaves the button checked and bold, so an active filter can be seen without
    // opening the menu. This also overrides a tick that a click on the button may have changed.
    d->ui->btnFilter->setChecked(code != 0);
    QFont font = d->ui->btnFilter->font();
    font.setWeight(code != 0 ? QFont::Bold : QFont::Normal);
    d->ui->btnFilter->setFont(font);
    d->ui->btnFilter->setText(act->text());
}

void DevicesTab::onBtnAdvancedSearchClicked(bool toggled)
{
    if (!toggled) {
        // Null when the dialog's own destruction has unticked the button; then there is nothing
        // left to close.
        if (d->advancedSearch) {
            d->listsTabWidget->removeSearchTab();
            d->advancedSearch->close();
        }
        return;
    }
    // One dialog at a time: a second one would be connected to the same bar of lists and both
    // would send it their clauses.
    if (d->advancedSearch)
        return;
    ShellHost *host = d->services.host;
    auto *dialog = new DialogAdvancedSearch(host ? host->mainWidget() : nullptr);
    d->advancedSearch = dialog;
    if (host && host->centralArea())
        alignPopup(Qt::AlignLeft | Qt::AlignTop, host->centralArea(), d->page, dialog);
    // Comes before the connections, so changes of the clause during this reset do not reach the
    // bar of lists.
    dialog->reset();
    DevicesListsTabWidget *lists = d->listsTabWidget;
    // The clause travels both ways: edits in the dialog go to the bar, and a clause announced by
    // the bar is loaded into the dialog.
    connect(dialog, &DialogAdvancedSearch::clauseChanged, lists, &DevicesListsTabWidget::onClauseChanged);
    connect(lists, &DevicesListsTabWidget::clauseChanged, dialog, &DialogAdvancedSearch::loadClause);
    connect(dialog, &DialogAdvancedSearch::clauseSave, lists, &DevicesListsTabWidget::saveTab);
    connect(lists, &DevicesListsTabWidget::closeDialogSearch, dialog, &QDialog::close);
    connect(lists, &DevicesListsTabWidget::resetDialogSearch, dialog, qOverload<>(&DialogAdvancedSearch::reset));
    connect(dialog, &QDialog::finished, lists, &DevicesListsTabWidget::removeSearchTab);
    // Unticking raises toggled(false) and calls this method again, but the QPointer is already
    // null by then, so that call just returns.
    connect(dialog, &QObject::destroyed, this, [this] { d->ui->btnSearchAdvanced->setChecked(false); });
    dialog->show();
    // The current tab is read before the search tab is added, so the dialog opens with the clause
    // of the list the operator was on. A state that is missing or cannot be parsed gives an empty
    // object, and so an empty clause.
    if (QWidget *current = lists->currentWidget()) {
        const QJsonObject state =
            QJsonDocument::fromJson(current->property(DevicesListsTabWidget::StateProperty).toByteArray()).object();
        dialog->loadClause(state.value(QStringLiteral("Clause")).toObject());
    }
    lists->addSearchTab();
}

void DevicesTab::showObjectInfo(int idDev)
{
    if (!d->objectInfo) {
        // The dock gets the gallery manager at its construction, so setGalleryManager() has to
        // come before the first call. Afterwards the same dock is reused until something destroys
        // it.
        d->objectInfo = new ObjectInfoWidget(d->gallery, nullptr);
        // A rename or new information rows reach the dock as they reach the tree.
        if (d->devicesList) {
            // The dock is the receiver here and the context object of the connection below, so
            // both end with it, and a dock created later starts with one pair of its own.
            connect(d->devicesList.data(), &DevicesList::changedDevices, d->objectInfo.data(),
                    &ObjectInfoWidget::onChangedDevices);
            // A mark's comment comes as a tag of the row: the card reads it again.
            connect(d->devicesList->model(), &QAbstractItemModel::dataChanged, d->objectInfo.data(),
                    [this] { followShownMarks(); });
        }
        if (d->services.host)
            d->services.host->addDock(Qt::LeftDockWidgetArea, d->objectInfo);
        else
            d->objectInfo->show();
    }
    // 0 asks for the current object, which currentItemChanged() puts into the common data before
    // it calls showObjectInfo(). Without common data the id stays 0.
    const int id = idDev != 0 ? idDev : (d->commonData ? d->commonData->idDev : 0);
    d->objectInfo->showObject(id);
    // Remembered as the state the card has just been built from, so followShownMarks() acts on
    // later differences only.
    d->objectInfoMarks = marksOf(d->devicesList ? d->devicesList->model()->itemByTag(id) : nullptr);
    // The manager loads nothing until a view is attached, so the link follows.
    if (d->gallery)
        d->gallery->setIdLink(id);
}

void DevicesTab::followShownMarks()
{
    // Ids of objects are positive; 0 and the negative tags of groups have no marks to follow.
    if (!d->objectInfo || d->objectInfo->idDev() <= 0 || !d->devicesList)
        return;
    // The shown row is looked at whatever changed: finding its place in the
    // list would cost more than reading its three fields.
    const QJsonArray marks = marksOf(d->devicesList->model()->itemByTag(d->objectInfo->idDev()));
    // Empty means that the tree does not hold the row at the moment, as during a reload. The
    // remembered marks stay, so the row's return with the same marks does not refresh the card.
    if (marks.isEmpty())
        return;
    if (marks == d->objectInfoMarks)
        return;
    d->objectInfoMarks = marks;
    // Uses the slot that also takes the list's change notices, with one entry that carries just
    // the id of the shown object.
    d->objectInfo->onChangedDevices(QJsonArray{QJsonObject{{QStringLiteral("idDev"), d->objectInfo->idDev()}}});
}

void DevicesTab::setGalleryManager(const QSharedPointer<GalleryManager> &manager)
{
    d->gallery = manager;
}

void DevicesTab::setAddressLookup(const DeviceDashboard::AddressLookup &lookup)
{
    d->addressLookup = lookup;
}

void DevicesTab::showObjectInfo()
{
    showObjectInfo(0);
}

void DevicesTab::showDashboard()
{
    // An existing panel is kept, and just the menu tick is brought into line with it.
    if (d->dashboard) {
        if (d->dashboardAction)
            d->dashboardAction->setChecked(true);
        return;
    }
    d->dashboard = new DeviceDashboard(d->monitoringWidget, d->commonData, d->services.settings);
    if (d->dashboardAction) {
        d->dashboardAction->setChecked(true);
        // Captured by value as a QPointer: the menu can be destroyed before the panel, and the
        // pointer then reads null instead of dangling.
        QPointer<QAction> action = d->dashboardAction;
        connect(d->dashboard, &QObject::destroyed, this, [action] {
            if (action)
                action->setChecked(false);
        });
    }
    d->dashboard->setModel(d->devicesList ? d->devicesList->proxyModel() : nullptr);
    // Without an address lookup the address line reads "Нет данных".
    if (d->addressLookup)
        d->dashboard->setAddressLookup(d->addressLookup);
    d->dashboard->init();
    d->dashboard->show();
    if (ShellHost *host = d->services.host)
        host->placeFloating(d->dashboard, Qt::AlignRight | Qt::AlignTop);
}

void DevicesTab::showInfographic()
{
    QWidget *window = d->infographicOpener ? d->infographicOpener() : nullptr;
    // The opener may return the same window each time. Without this comparison every opening would
    // add another destroyed connection to it.
    if (window && window != d->infographic) {
        d->infographic = window;
        // The button follows the window however it opens or closes (its own
        // ×, a demonstration login, the end of a login): by its show and hide
        // events, as the infographic cuts its own signals when it is deleted.
        window->installEventFilter(this);
        QAbstractButton *button = d->ui->btnCharts;
        // The button is the context object, so the handler no longer runs once the page and its
        // button are gone.
        connect(window, &QObject::destroyed, button, [button] {
            const QSignalBlocker quiet(button);
            button->setChecked(false);
        });
    }
    const QSignalBlocker quiet(d->ui->btnCharts);
    // If there is no opener, or it gives no visible window, this takes back the tick that the
    // operator's click has just set.
    d->ui->btnCharts->setChecked(window && window->isVisible());
}

void DevicesTab::closeInfographic()
{
    if (d->infographic)
        d->infographic->close();
}

bool DevicesTab::eventFilter(QObject *watched, QEvent *event)
{
    // A window hidden with its main window (minimised) is still open.
    const bool shown = event->type() == QEvent::Show;
    // Events that come from the window system, such as a minimise, are spontaneous and are
    // skipped. Those caused by show(), hide() or close() in the program are not, and they set the
    // button.
    if (watched == d->infographic && (shown || event->type() == QEvent::Hide) && !event->spontaneous()) {
        const QSignalBlocker quiet(d->ui->btnCharts);
        d->ui->btnCharts->setChecked(shown);
    }
    // The event is watched and not consumed, so the window still handles it.
    return QObject::eventFilter(watched, event);
}

void DevicesTab::setInfographicOpener(const std::function<QWidget *()> &opener)
{
    d->infographicOpener = opener;
}

void DevicesTab::showDeviceCmdWidget()
{
    if (!passDemoGate())
        return;
    emit deviceCmdWidgetRequested();
}

void DevicesTab::showDeviceEditor(int id, bool isUserOwner)
{
    // In a demonstration the request ends here without a message; otherwise whoever is connected
    // to the signal opens the editor.
    if (d->commonData && d->commonData->demoMode)
        return;
    emit deviceEditorRequested(id, isUserOwner);
}

void DevicesTab::currentItemChanged()
{
    if (!d->commonData || !d->devicesList)
        return;
    QmlTreeModelItem *item = d->devicesList->model()->currentItem();
    // No row is current, for example in an emptied tree, so the common data must not keep naming
    // the previous object.
    if (!item->tag().isValid()) {
        d->commonData->clearCurrentObject();
        return;
    }
    // Has to precede showObjectInfo(), which takes the id from the common data. An existing dock
    // follows the selection, but selecting a row does not create one.
    d->commonData->setCurrentObject(item->tag().toInt(), item->data(QStringLiteral("id_dev_group")).toInt(),
                                    item->data(QStringLiteral("id_dev_type")).toInt());
    if (d->objectInfo)
        showObjectInfo();
}

void DevicesTab::onListDeviceHovered(QVariant tag, QVariant mouseX, QVariant mouseY, QString text)
{
    Q_UNUSED(mouseX)
    Q_UNUSED(text)
    if (!d->showDeviceToolTip)
        return;
    // Stored before the test for 0, so that a timer still running from the previous row finds 0 in
    // showHoverPopup() and shows nothing.
    d->hoveredTag = tag.toInt();
    if (d->hoveredTag == 0)
        return;
    // Just right of the list. QToolTip puts its tip 16 pixels lower (see hoverCardRect), which the
    // 16 taken off here make up for. In a list 300 wide with the pointer at 100, the point is
    // (301, 84) and the tip's top lies at 100, level with the pointer.
    d->toolTipPos = d->quickWidget->mapToGlobal(QPoint(d->quickWidget->width() + 1, mouseY.toInt() - 16));
    d->hoverTimer.start();
}

void DevicesTab::showHoverPopup()
{
    if (!d->quickWidget || d->hoveredTag == 0 || !d->monitoringWidget)
        return;
    const QRect dock(d->monitoringWidget->mapToGlobal(QPoint(0, 0)), d->monitoringWidget->size());
    // The pointer may have left the dock while the timer ran, and a summary would then belong to
    // nothing under it.
    if (!dock.contains(QCursor::pos()))
        return;
    // Without a gallery the summary shows the no-preview picture.
    const QString html =
        ObjectInfoWidget::infoHtml(d->hoveredTag, d->gallery ? d->gallery->mediaDir() : QString());
    if (coversDialog(hoverCardRect(d->toolTipPos, html)))
        return;
    // Kept exactly as shown, because hideHoverPopup() recognises its own tip by comparing the
    // texts.
    d->hoverCardText = html;
    QToolTip::showText(d->toolTipPos, html, d->quickWidget);
}

void DevicesTab::hideHoverPopup()
{
    // Also cancels a summary that is still waiting, which would otherwise appear over the window
    // that has just taken the focus.
    d->hoverTimer.stop();
    if (!d->hoverCardText.isEmpty() && QToolTip::isVisible() && QToolTip::text() == d->hoverCardText)
        QToolTip::hideText();
    d->hoverCardText.clear();
}

void DevicesTab::onListKeyPressed(int key)
{
    // Null until init() has created the actions.
    if (d->actions)
        d->actions->onListKeyPressed(key);
}

void DevicesTab::onSceneGraphError(QQuickWindow::SceneGraphError error, const QString &message)
{
    qDebug() << "[Devices Tab] QQuickWidget error:" << error << ", message: " << message;
    // Loads the whole view again after the delay. A further error comes back to this slot, so the
    // attempts go on at that pace until one succeeds.
    QTimer::singleShot(d->sceneGraphRetryMs, this, &DevicesTab::initQuickWidget);
}

bool DevicesTab::passDemoGate()
{
    return DevicesTabActions::passDemoGate(d->commonData, d->monitoringWidget);
}
