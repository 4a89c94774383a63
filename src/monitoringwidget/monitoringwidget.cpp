#include "monitoringwidget/monitoringwidget.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QtDebug>

#include <utility>

#include "general/commondata.h"
#include "deviceslist/deviceslist.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "shell/shellhost.h"
#include "stores/objectstore.h"
#include "ui_monitoringtabwidget.h"

namespace {
constexpr int kDevicesTab = 0;
constexpr int kEventsTab = 1;
constexpr int kReportsTab = 2;
}

MonitoringWidget::MonitoringWidget(const ShellServices &services, QWidget *parent)
    : QDockWidget(parent)
    , m_services(services)
    , m_devicesTab(services, this)
{
    const int width = int(services.scaleRatio * 150 + 190);
    m_tabWidget = new MonitoringTabWidget(QSize(width, 300), this);
    // The pages scroll as a whole only in a column too short for what they
    // need at least (several docks stacked on a small screen); above that
    // their own lists scroll and their bottom rows stay in sight.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dockScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_tabWidget);
    scroll->setMinimumWidth(width + scroll->verticalScrollBar()->sizeHint().width());
    setWidget(scroll);
    setWindowTitle(QStringLiteral("Мониторинг"));
    setObjectName(QStringLiteral("MonitoringWidget"));
    if (m_services.commonData)
        connect(m_services.commonData, &CommonData::idDevChanged, this, &MonitoringWidget::updateCaption);
}

MonitoringWidget::~MonitoringWidget()
{
    qDebug().noquote() << "[MonitoringWidget]" << Q_FUNC_INFO;
    if (m_services.commonData)
        disconnect(m_services.commonData, nullptr, this, nullptr);
}

bool MonitoringWidget::init()
{
    qDebug().noquote() << "[MonitoringWidget] Init";
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);

    connect(&m_devicesTab, &DevicesTab::reseted, this, &MonitoringWidget::onReset);
    if (!m_devicesTab.init())
        return false;
    m_tabWidget->form()->verticalLayout->addWidget(m_devicesTab.widget());
    // Object changes during a reload leave the caption; once the tree is back
    // (with the operator's row current again) it names that row.
    if (DevicesList *list = m_devicesTab.devicesList().data()) {
        connect(list, &DevicesList::isReloadingChanged, this, [this, list] {
            if (list->isReloading())
                return;
            updateCaption();
            returnToEvents();
        });
    }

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
}

void MonitoringWidget::reset()
{
    qDebug().noquote() << "[MonWidget] Reset";
    // A reset of a running session (not a second one before the next login)
    // notes whether the operator was on the events page, and for which object.
    if (m_started) {
        const bool onEvents = m_tabWidget->currentIndex() == kEventsTab;
        m_eventsObjectBeforeReset = onEvents && m_services.commonData ? m_services.commonData->idDev : 0;
        m_sessionEnding = true;
    }
    // Typing on a page that the objects page replaces at the end of the reset
    // (the events page, which the emptied tree disables before that).
    QWidget *focused = window()->focusWidget();
    QWidget *shownPage = m_tabWidget->currentWidget();
    m_focusOnLeavingPage =
        m_tabWidget->currentIndex() != kDevicesTab && focused && shownPage && shownPage->isAncestorOf(focused);
    m_started = false;
    // The devices tab signals reseted() once its object list is empty; onReset() runs then.
    m_devicesTab.reset();
}

void MonitoringWidget::onReset()
{
    // The search of the tree that is gone is cleared; what the operator typed
    // since, during the outage, stays through the reset of the next login and
    // searches the tree that login brings.
    if (m_sessionEnding)
        m_devicesTab.clearSearch();
    m_sessionEnding = false;
    // The keyboard stays where the operator left it (typing into the quick
    // search goes on through the outage); only a focus on the page that the
    // objects page replaces comes to the dock, not to a field of another page.
    m_tabWidget->setCurrentIndex(kDevicesTab);
    if (m_focusOnLeavingPage)
        setFocus();
    m_focusOnLeavingPage = false;
    emit reseted();
}

HintLayout *MonitoringWidget::hintLayout() const
{
    return m_services.hintLayout;
}

void MonitoringWidget::addDockWidget(Qt::DockWidgetArea area, QDockWidget *dock)
{
    if (m_services.host)
        m_services.host->addDock(area, dock);
}

QString MonitoringWidget::captionFor(int idDev, const QString &database)
{
    const QString name = ObjectStore(database).objectName(idDev).value_or(QString());
    return QStringLiteral("<b>") + name.toHtmlEscaped() + QStringLiteral("</b>");
}

void MonitoringWidget::updateCaption()
{
    if (m_devicesTab.devicesList() && m_devicesTab.devicesList()->isReloading())
        return;
    const int idDev = m_services.commonData ? m_services.commonData->idDev : 0;
    // Disabling the current tab moves the tab widget on by itself, so look first.
    const bool onEvents = m_tabWidget->currentIndex() == kEventsTab;
    m_tabWidget->setTabEnabled(kEventsTab, idDev > 0);
    if (idDev <= 0 && onEvents) {
        setEventsCaption(QStringLiteral("<b>Объект не выбран</b>"));
        m_tabWidget->setCurrentIndex(kDevicesTab);
        return;
    }
    setEventsCaption(captionFor(idDev, m_services.database));
}

void MonitoringWidget::returnToEvents()
{
    // After a reconnect the operator is back on the events page (its events
    // and charts with it) when the same object is current again and they
    // have not gone to another page meanwhile.
    const int idDev = std::exchange(m_eventsObjectBeforeReset, 0);
    if (idDev > 0 && m_started && m_services.commonData && m_services.commonData->idDev == idDev
        && m_tabWidget->currentIndex() == kDevicesTab && m_tabWidget->isTabEnabled(kEventsTab))
        m_tabWidget->setCurrentIndex(kEventsTab);
}

void MonitoringWidget::setEventsCaption(const QString &caption)
{
    m_eventsCaption = caption;
    emit eventsCaptionChanged(caption);
}

void MonitoringWidget::holdPageWhile(int index, const std::function<bool()> &busy)
{
    m_heldPage = index;
    m_heldPageBusy = busy;
}

void MonitoringWidget::onTabChanged(int index)
{
    if (m_returning)
        return;
    // A page whose tab was disabled (its object is gone) keeps nobody.
    if (m_started && index != m_heldPage && m_heldPageBusy && m_tabWidget->isTabEnabled(m_heldPage)
        && m_heldPageBusy()) {
        m_returning = true;
        m_tabWidget->setCurrentIndex(m_heldPage);
        m_returning = false;
        return;
    }
    const int previous = m_previousTab;
    m_previousTab = index;
    if (index == kDevicesTab || index == kReportsTab)
        emit clearTrack();
    emit pageChanged(previous, index);
}

void MonitoringWidget::closeEvent(QCloseEvent *event)
{
    qDebug().noquote() << Q_FUNC_INFO;
    m_devicesTab.closeInfographic();
    QDockWidget::closeEvent(event);
}
