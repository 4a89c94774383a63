/*
 * Switches a web view between a charts page and an offline page compiled into the program. init()
 * has to run before start() or reset(), since both use the runner it creates. While the network is
 * not accessible, reset() loads the offline page and arms a single-shot timer whose timeout calls
 * reset() again; start() stops that timer and loads the address it is given.
 */
#include "infographic/infographicwebview.h"

#include <QDebug>
#include <QWebFrame>

#include "appsettings/appsettings.h"
#include "webscriptsmanager/mywebpage.h"
#include "webscriptsmanager/webkitscriptsmanager.h"

// The offline page lives in the map view's resources.
static void initOfflinePageResources()
{
    // The macro declares a function of the resource code, so it must be expanded outside any
    // namespace; hence this helper stands above the anonymous one.
    Q_INIT_RESOURCE(webmap);
}

namespace {

const char kTag[] = "[InfographicWebView]";
const QString OfflinePage = QStringLiteral("qrc:/offline.html");

}

InfographicWebView::InfographicWebView(QSettings *settings)
    : m_settings(settings ? settings : AppSettings::shared())
{
    initOfflinePageResources();
}

InfographicWebView::~InfographicWebView()
{
    qDebug() << "InfographicWebView::~InfographicWebView";
    m_reloadTimer.stop();
    // The page belongs to the runner: let go of it before the runner goes.
    if (m_manager)
        setPage(nullptr);
    m_manager.reset();
}

void InfographicWebView::init()
{
    qDebug() << "InfographicWebView::init start";
    m_reloadTimer.setInterval(5000);
    m_reloadTimer.setSingleShot(true);
    connect(&m_reloadTimer, &QTimer::timeout, this, &InfographicWebView::reset);

    m_manager = std::make_unique<WebKitScriptsManager>(m_settings);
    setPage(m_manager->page());
    m_manager->page()->applySafeSettings();

    connect(this, &QWebView::loadFinished, this, [](bool ok) {
        qDebug() << (ok ? "Page loading success" : "Page loading error");
    });
    reset();
    qDebug() << "InfographicWebView::init complited";
}

WebKitScriptsManager *InfographicWebView::scriptsManager() const
{
    return m_manager.get();
}

void InfographicWebView::start(const QUrl &url)
{
    m_reloadTimer.stop();
    m_manager->refreshNetworkConfiguration();
    qDebug().noquote() << "Charts URL:" << url.toString();
    if (!MyWebPage::isUsablePageUrl(url)) {
        qWarning().noquote() << kTag << "No usable charts page address:" << url.toDisplayString().left(200);
        return;
    }
    // Only the charts page's own origin sees "qtConnector".
    m_manager->setPageOrigin(url);
    load(url);
}

void InfographicWebView::reset()
{
    m_manager->reset();
    if (m_manager->isNetworkAccessible())
        return;
    const QUrl offline(OfflinePage);
    // Either address naming the offline page means it is shown or already asked for, so repeated
    // looks at the network do not load it again.
    if (url() != offline && page()->mainFrame()->requestedUrl() != offline)
        load(offline);
    if (!m_reloadTimer.isActive())
        m_reloadTimer.start();
}
