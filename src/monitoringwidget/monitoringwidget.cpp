#include "monitoringwidget/monitoringwidget.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QSettings>
#include <QSqlDatabase>
#include <QtDebug>

#include "general/commondata.h"
#include "deviceslist/deviceslist.h"
#include "general/sqlquery.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "ui_devicestab.h"
#include "ui_monitoringtabwidget.h"

namespace {
constexpr int kDevicesTab = 0;
constexpr int kEventsTab = 1;
constexpr int kReportsTab = 2;
}

MonitoringWidget::MonitoringWidget(MainWindow *mainWindow)
    : QDockWidget(mainWindow)
    , m_mainWindow(mainWindow)
    , m_devicesTab(this)
{
    const int width = int(mainWindow->scaleRatio() * 150 + 190);
    m_tabWidget = new MonitoringTabWidget(QSize(width, 300), this);
    setWidget(m_tabWidget);
    setWindowTitle(QStringLiteral("Мониторинг"));
    setObjectName(QStringLiteral("MonitoringWidget"));
    // The events and reports tab controllers are constructed here, with this
    // dock as their parent object.
}

MonitoringWidget::~MonitoringWidget()
{
    qDebug().noquote() << "[MonitoringWidget]" << Q_FUNC_INFO;
    if (m_commonData)
        disconnect(m_commonData, nullptr, this, nullptr);
    // The gallery manager reference is dropped here, then the reports and events
    // tab controllers are destroyed; the devices tab, a member, follows them.
}

void MonitoringWidget::setClient(WebSocketClient *client)
{
    m_client = client;
}

void MonitoringWidget::setCommonData(CommonData *commonData)
{
    if (m_commonData)
        disconnect(m_commonData, nullptr, this, nullptr);
    m_commonData = commonData;
    if (m_commonData)
        connect(m_commonData, &CommonData::idDevChanged, this, &MonitoringWidget::updateCaption);
}

bool MonitoringWidget::init()
{
    qDebug().noquote() << "[MonitoringWidget] Init";
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);

    m_devicesTab.setSettings(settings);
    m_devicesTab.setAccount(account);
    m_devicesTab.setCommonData(m_commonData);
    m_devicesTab.setClient(m_client);
    connect(&m_devicesTab, &DevicesTab::reseted, this, &MonitoringWidget::onReset);
    if (!m_devicesTab.init())
        return false;
    m_tabWidget->form()->verticalLayout->addWidget(m_devicesTab.widget());

    // Events tab: setSettings, setAccount, setCommonData, setClient,
    // setEventsFilter("Settings/EventsFilter", default true), setGeocoder,
    // init(); its page into the layout of "tabEvents".
    // Reports tab: setDevicesList, setClient, setGeocoder, init().

    connect(m_tabWidget, &QTabWidget::currentChanged, this, &MonitoringWidget::onTabChanged);
    m_tabWidget->setTabEnabled(kEventsTab, false);
    qDebug().noquote() << Q_FUNC_INFO << "complited";
    return true;
}

void MonitoringWidget::start()
{
    qDebug().noquote() << "[MonWidget] Start";
    m_started = true;
    m_devicesTab.start();
    // EventsTab::updateMaximumDate, ReportsTab::start.
}

void MonitoringWidget::reset()
{
    qDebug().noquote() << "[MonWidget] Reset";
    m_started = false;
    // The devices tab signals reseted() once its object list is empty; onReset() runs then.
    m_devicesTab.reset();
}

void MonitoringWidget::onReset()
{
    // ReportsTab::reset goes here.
    m_devicesTab.ui()->searchEdit->clear();
    m_tabWidget->setCurrentIndex(kDevicesTab);
    setFocus();
    emit reseted();
}

HintLayout *MonitoringWidget::hintLayout() const
{
    return m_mainWindow->hintLayout();
}

void MonitoringWidget::addDockWidget(Qt::DockWidgetArea area, QDockWidget *dock)
{
    m_mainWindow->addDockWidget(area, dock);
}

QString MonitoringWidget::captionFor(int idDev)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("MAINDB"), false);
    QString name;
    SqlQuery query(&db, QStringLiteral("[MonitoringWidget]"));
    query.prepare(QStringLiteral("select name from device where id_dev = ?"));
    query.addBindValue(idDev);
    if (query.exec() && query.next())
        name = query.value(0).toString();
    return QStringLiteral("<b>") + name.toHtmlEscaped() + QStringLiteral("</b>");
}

void MonitoringWidget::updateCaption()
{
    if (m_devicesTab.devicesList() && m_devicesTab.devicesList()->isReloading())
        return;
    const int idDev = m_commonData ? m_commonData->idDev : 0;
    // Disabling the current tab moves the tab widget on by itself, so look first.
    const bool onEvents = m_tabWidget->currentIndex() == kEventsTab;
    m_tabWidget->setTabEnabled(kEventsTab, idDev > 0);
    if (idDev <= 0 && onEvents) {
        setEventsCaption(QStringLiteral("<b>Объект не выбран</b>"));
        m_tabWidget->setCurrentIndex(kDevicesTab);
        return;
    }
    setEventsCaption(captionFor(idDev));
}

void MonitoringWidget::setEventsCaption(const QString &caption)
{
    m_eventsCaption = caption;
    // The events page's "lblEventsDeviceName" shows it once that page exists.
}

void MonitoringWidget::onTabChanged(int index)
{
    // While the events page loads (EventsTab::isBusy) after start(), the
    // operator stays on it: show kEventsTab again and return.
    // Leaving kEventsTab stores the chart button's state as "PlotterVisible".
    m_previousTab = index;
    switch (index) {
    case kDevicesTab:
        emit clearTrack();
        break;
    case kEventsTab:
        // EventsTab::updateMaximumDate; the chart button from "PlotterVisible"
        // (default true); a loaded events tree of another object is cleared,
        // of the current one made current again.
        break;
    case kReportsTab:
        emit clearTrack();
        // ReportsTab::updateGeozonesTree; in dock view mode the reports dock
        // is shown and the dock returns to kDevicesTab.
        break;
    default:
        break;
    }
}

void MonitoringWidget::closeEvent(QCloseEvent *event)
{
    qDebug().noquote() << Q_FUNC_INFO;
    m_devicesTab.closeInfographic();
    QDockWidget::closeEvent(event);
}
