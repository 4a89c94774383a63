#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebSettings>
#include <QWebView>
#include <QtTest>

#include <functional>

#include "infographic/infographicwebview.h"
#include "webmap/mywebview.h"
#include "webscriptsmanager/webstorage.h"
#include "webview/pagedialog.h"

// Every web view of the program (map, infographic, help pages) keeps what
// WebKit stores in the program's cache folder: nothing lands in the user's
// home folder, and there is no icon database at all.
class TestWebStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingOutsideTheCacheFolder();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_elsewhere;
};

void TestWebStorage::initTestCase()
{
    QVERIFY(m_home.isValid() && m_elsewhere.isValid());
    // Read when first asked for, so set before any view exists.
    qputenv("HOME", m_home.path().toLocal8Bit());
    for (const char *name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, (m_elsewhere.path() + QLatin1Char('/') + QLatin1String(name)).toLocal8Bit());
}

void TestWebStorage::nothingOutsideTheCacheFolder()
{
    // A page with a site icon and local storage, as a help page or a map page could have.
    const QString pagePath = m_elsewhere.filePath(QStringLiteral("page.html"));
    QFile page(pagePath);
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><head><link rel=\"icon\" href=\"icon.png\"></head><body>"
               "<script>try { localStorage.setItem('a', 'b'); } catch (e) {}</script>Справка</body></html>");
    page.close();
    const QUrl url = QUrl::fromLocalFile(pagePath);

    QSettings settings(m_elsewhere.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    MyWebView map(&settings);
    auto *help = new PageDialog(QStringLiteral("Справка"), QUrl());
    InfographicWebView infographic;
    infographic.init();
    // Each view loads the page its own way (the map and the infographic keep to the page's origin).
    const QList<QPair<QWebView *, std::function<void()>>> loads{
        {&map, [&] { map.start(url.toString()); }},
        {help->view(), [&] { help->view()->load(url); }},
        {&infographic, [&] { infographic.start(url); }}};
    for (const auto &load : loads) {
        QSignalSpy loaded(load.first, &QWebView::loadFinished);
        load.second();
        QTRY_VERIFY2_WITH_TIMEOUT(loaded.count() > 0 && loaded.last().first().toBool(),
                                  load.first->metaObject()->className(), 5000);
    }
    delete help;

    QCOMPARE(QWebSettings::iconDatabasePath(), QString());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QVERIFY2(cache.startsWith(m_elsewhere.path()), qPrintable(cache));
    QCOMPARE(WebStorage::folder(), cache + QStringLiteral("/webkit"));
    QVERIFY2(QWebSettings::globalSettings()->localStoragePath().startsWith(WebStorage::folder()),
             qPrintable(QWebSettings::globalSettings()->localStoragePath()));
    QStringList written;
    QDirIterator it(m_home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << it.next();
    QCOMPARE(written, QStringList());
}

QTEST_MAIN(TestWebStorage)
#include "tst_webstorage.moc"
