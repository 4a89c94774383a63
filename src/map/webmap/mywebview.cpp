#include "webmap/mywebview.h"

#include <QDebug>
#include <QSettings>
#include <QUrlQuery>
#include <QWebFrame>
#include <QWebHistory>
#include <QWebSettings>

#include "appsettings/appsettings.h"
#include "webscriptsmanager/mywebpage.h"
#include "webscriptsmanager/webkitscriptsmanager.h"
#include "webscriptsmanager/webstorage.h"

static void initWebMapResources()
{
    Q_INIT_RESOURCE(webmap);
}

namespace {

const char kTag[] = "[MyWebView]";

QString switchValue(const QSettings &settings, const QString &key, bool defaultOff)
{
    return settings.value(key, defaultOff).toBool() ? QStringLiteral("0") : QStringLiteral("1");
}

}

const QString MyWebView::offlinePageUrl = QStringLiteral("qrc:/offline.html");

MyWebView::MyWebView(QSettings *settings, QWidget *parent)
    : QWebView(parent)
    , m_settings(settings)
{
    initWebMapResources();
    if (!m_settings)
        m_settings = AppSettings::shared();

    QWebSettings::globalSettings()->setMaximumPagesInCache(1);
    // What the pages store goes to the program's cache folder, not the home folder.
    WebStorage::setUp();

    m_reloadTimer.setObjectName(QStringLiteral("pageReload"));
    m_reloadTimer.setInterval(5000);
    m_reloadTimer.setSingleShot(true);
    connect(&m_reloadTimer, &QTimer::timeout, this, &MyWebView::reset);

    m_manager = std::make_unique<WebKitScriptsManager>(m_settings);
    setPage(m_manager->page());
    // Pages from a file reach neither the network nor other files; plug-ins
    // and pop-up windows stay off. The map keeps its settings in local storage.
    m_manager->page()->applySafeSettings();
    page()->settings()->setAttribute(QWebSettings::LocalStorageEnabled, true);

    connect(this, &QWebView::loadFinished, this, [this](bool ok) {
        qDebug() << (ok ? "Map loaded success" : "Map loading error");
        const QUrl loaded = url();
        if (!loaded.isEmpty() && loaded != QUrl(offlinePageUrl))
            m_mapSinceClear = true;
    });
    reset();
}

MyWebView::~MyWebView()
{
    qDebug() << "MyWebView::~MyWebView";
    m_reloadTimer.stop();
    // The page belongs to the runner: let go of it before the runner goes.
    setPage(nullptr);
    m_manager.reset();
}

WebKitScriptsManager *MyWebView::scriptsManager() const
{
    return m_manager.get();
}

QUrl MyWebView::mapUrl(const QSettings &settings, const QString &defaultUrl)
{
    QString base = settings.value(QStringLiteral("Map/Url")).toString();
    if (base.isEmpty())
        base = defaultUrl;
    QUrl url(base);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("yandex"), switchValue(settings, QStringLiteral("Map/NoYandex"), true));
    query.addQueryItem(QStringLiteral("2gis"), switchValue(settings, QStringLiteral("Map/No2Gis"), true));
    query.addQueryItem(QStringLiteral("bing"), switchValue(settings, QStringLiteral("Map/NoBing"), false));
    const QString tiles = settings.value(QStringLiteral("Map/TileUrl")).toString();
    if (!tiles.isEmpty())
        query.addQueryItem(QStringLiteral("tiles"), tiles);
    url.setQuery(query);
    return url;
}

void MyWebView::start(const QString &defaultUrl)
{
    m_reloadTimer.stop();
    m_manager->refreshNetworkConfiguration();
    const QUrl url = mapUrl(*m_settings, defaultUrl);
    qDebug().noquote() << "Maps URL:" << url.toString();
    if (!MyWebPage::isUsablePageUrl(url)) {
        qWarning().noquote() << kTag << "No usable map page address:" << url.toDisplayString().left(200);
        reset();
        return;
    }
    m_manager->setPageOrigin(url);
    load(QUrl());
    history()->clear();
    // What a map page left (at tens of thousands of markers, a collection of
    // a few hundred milliseconds); with only the waiting page shown since the
    // last clearing, as at the first login, there is nothing to give back.
    if (m_mapSinceClear) {
        QWebSettings::clearMemoryCaches();
        m_mapSinceClear = false;
    }
    load(url);
}

void MyWebView::reset()
{
    if (m_manager->isReady())
        m_manager->reset();
    const QUrl offline(offlinePageUrl);
    if (url() != offline && page()->mainFrame()->requestedUrl() != offline)
        load(offline);
    if (!m_reloadTimer.isActive())
        m_reloadTimer.start();
}
