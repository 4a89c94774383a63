#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QtTest>

#include "mappagefixture.h"
#include "mapviewfixture.h"
#include "webmap/mywebview.h"

// The object labels on the map page as a person reads them: a name too long
// for its label ends in "…" within the map, and its tool tip is the whole name.
class TestMapLabels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void longNameEndsInEllipsisWithWholeNameInTip_data();
    void longNameEndsInEllipsisWithWholeNameInTip();

private:
    void run(const QString &statement);
    QJsonArray drawn() { return MapPage::dump(*m_manager).value(QStringLiteral("drawn")).toArray(); }
    static QString markers(int id, const QString &name);

    std::unique_ptr<DemoServer> m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MyWebView> m_view;
    WebKitScriptsManager *m_manager = nullptr;
};

void TestMapLabels::initTestCase()
{
    m_server = MapPage::startServer();
    QVERIFY(m_server);
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    m_view = MapView::open(m_settings.get(), QSize(640, 480));
    QVERIFY(m_view);
    m_manager = m_view->scriptsManager();
    QSignalSpy ready(m_manager, &AbstractWebScriptsManager::ready);
    m_view->start(MapPage::pageUrl(*m_server).toString());
    QVERIFY(ready.count() || ready.wait(10000));
}

void TestMapLabels::cleanupTestCase()
{
    m_view.reset();
}

void TestMapLabels::run(const QString &statement)
{
    m_manager->runScript(statement);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength() + m_manager->inFlightCount(), 0, 3000);
}

QString TestMapLabels::markers(int id, const QString &name)
{
    const QJsonObject marker{{QStringLiteral("id"), id},           {QStringLiteral("lat"), 55.79},
                             {QStringLiteral("lon"), 49.10},       {QStringLiteral("speed"), 0},
                             {QStringLiteral("icon"), 1},          {QStringLiteral("f_alarm"), 0},
                             {QStringLiteral("f_offline"), false}, {QStringLiteral("f_favorite"), false},
                             {QStringLiteral("textA"), name},      {QStringLiteral("textB"), QStringLiteral("Стоит")}};
    return ScriptLiteral::string(ScriptLiteral::json(QJsonArray{marker}));
}

void TestMapLabels::longNameEndsInEllipsisWithWholeNameInTip_data()
{
    QTest::addColumn<int>("clustered");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cut");
    const QString longName = QStringLiteral("Автоколонна №7 Северный Центральный округ ").repeated(5).left(190);
    for (int clustered = 0; clustered < 2; ++clustered) {
        const char *kind = clustered ? "clustered" : "plain";
        QTest::addRow("%s-short", kind) << clustered << QStringLiteral("Камаз 12") << false;
        QTest::addRow("%s-190-characters", kind) << clustered << longName << true;
        QTest::addRow("%s-markup", kind) << clustered << QStringLiteral("<b>&amp;</b> ") + longName.left(170) << true;
        QTest::addRow("%s-one-long-word", kind) << clustered << QString(190, QChar(0x0416)) << true;
    }
}

void TestMapLabels::longNameEndsInEllipsisWithWholeNameInTip()
{
    QFETCH(int, clustered);
    QFETCH(QString, name);
    QFETCH(bool, cut);
    run(QStringLiteral("clearDevMarkers();"));
    run(QStringLiteral("addDeviceLabels(%1,%2);").arg(markers(5, QStringLiteral("x"))).arg(clustered));
    run(QStringLiteral("centerMapView('{\"lat\":55.79,\"lon\":49.10}', 0);"));
    // The name comes with an update, as a rename does.
    run(QStringLiteral("updateMarkers(%1);").arg(markers(5, name)));
    QTRY_COMPARE_WITH_TIMEOUT(drawn().size(), 1, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(drawn().at(0).toObject().value(QStringLiteral("textA")).toString(), name, 3000);
    const QJsonObject shown = drawn().at(0).toObject();
    QCOMPARE(shown.value(QStringLiteral("title")).toString(), name);
    QCOMPARE(shown.value(QStringLiteral("nameCut")).toBool(), cut);
    const int mapWidth =
        MapPage::eval(*m_manager, QStringLiteral("document.getElementById('map').clientWidth")).toInt();
    const double right = shown.value(QStringLiteral("labelRight")).toDouble();
    QVERIFY2(right <= mapWidth, qPrintable(QStringLiteral("the label ends at %1 of %2").arg(right).arg(mapWidth)));
}

QTEST_MAIN(TestMapLabels)
#include "tst_maplabels.moc"
