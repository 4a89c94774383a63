/*
 * Keeps the web view as large as the central area and decides when it loads the map page. init()
 * loads at once, while start() first waits on a single-shot timer; both end in startView(), which
 * notes the address so that the next login can tell whether the page already fits. reset(),
 * showOffline() and teardown() stop the timer, so no delayed load follows them.
 */
#include "mapview/mapviewcomponent.h"

#include <QEvent>
#include <QSettings>
#include <QtDebug>

#include "general/commondata.h"
#include "shell/shellhost.h"
#include "webmap/mywebview.h"
#include "webscriptsmanager/webkitscriptsmanager.h"

MapViewComponent::MapViewComponent(const ShellServices &services, QObject *parent)
    : ShellComponent(services, parent)
{
    m_area = services.host ? services.host->centralArea() : nullptr;
    // The view lies under the toasts of the central area's hint layout, not
    // in that layout: it fills the area and the toasts stack over it.
    m_view = new MyWebView(services.settings, m_area);
    m_view->setObjectName(QStringLiteral("mapView"));
    if (m_area) {
        m_area->setMinimumHeight(MinimumHeight);
        m_view->setGeometry(m_area->rect());
        m_view->lower();
        // No layout sizes the view, so it follows the area only through the resize events caught
        // in eventFilter().
        m_area->installEventFilter(this);
    }
    m_startTimer.setObjectName(QStringLiteral("mapStart"));
    m_startTimer.setSingleShot(true);
    m_startTimer.setTimerType(Qt::CoarseTimer);
    m_startTimer.setInterval(StartDelayMs);
    connect(&m_startTimer, &QTimer::timeout, this, &MapViewComponent::startView);
}

MapViewComponent::~MapViewComponent()
{
    // Both guarded pointers turn null when their object dies, so this does nothing if teardown()
    // or the area, as the view's parent, deleted the view first.
    delete m_view;
}

bool MapViewComponent::init()
{
    if (!m_view)
        return false;
    const int interval = services().settings
                             ? services().settings->value(QStringLiteral("jsTimeout"), 1000).toInt()
                             : 1000;
    m_view->scriptsManager()->setTimeoutCheckInterval(interval);
    m_view->show();
    startView();
    return true;
}

void MapViewComponent::start(const LoginResult &)
{
    if (!m_view)
        return;
    // The page shown serves the new login as it is; its markers follow the
    // new object tree.
    if (!m_view->isReloadPending() && m_pageUrl == pageUrl())
        return;
    // Starting a running timer begins the pause anew: a second login 1000 ms after the first loads
    // the page once, 3500 ms after the first.
    m_startTimer.start();
}

void MapViewComponent::reset()
{
    // A load still waiting for its pause belongs to the login that ended.
    m_startTimer.stop();
    // Stopping the timer is all there is to undo, so the end is reported at once and the page
    // stays as it is.
    emit resetFinished();
}

void MapViewComponent::showOffline()
{
    m_startTimer.stop();
    if (m_view)
        m_view->reset();
}

void MapViewComponent::teardown()
{
    m_startTimer.stop();
    if (m_area)
        m_area->removeEventFilter(this);
    delete m_view;
}

MyWebView *MapViewComponent::view() const
{
    return m_view;
}

AbstractWebScriptsManager *MapViewComponent::scriptsManager() const
{
    return m_view ? m_view->scriptsManager() : nullptr;
}

bool MapViewComponent::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && m_view && event->type() == QEvent::Resize)
        m_view->setGeometry(m_area->rect());
    return ShellComponent::eventFilter(watched, event);
}

QUrl MapViewComponent::pageUrl() const
{
    const CommonData *common = services().commonData;
    const QString maps = common ? common->url(QStringLiteral("maps")) : QString();
    return services().settings ? MyWebView::mapUrl(*services().settings, maps) : QUrl(maps);
}

void MapViewComponent::startView()
{
    if (!m_view)
        return;
    const CommonData *common = services().commonData;
    // Noted even when the view then refuses the address. In that case the view falls back to its
    // offline page with its reload timer running, and start() tries again at the next login in
    // spite of the equal address.
    m_pageUrl = pageUrl();
    m_view->start(common ? common->url(QStringLiteral("maps")) : QString());
}
