#include <QJsonArray>
#include <QRectF>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "mappagefixture.h"
#include "mapviewfixture.h"
#include "webmap/mywebview.h"

// Where the map page opens a notice's pop-up ("на карте"): whole, in a part
// of the view that the program told clear of its windows and off the page's
// own controls (the zoom buttons, the attribution), made narrower where no
// clear part holds it as it is. The real page in a web view; the boxes are
// read back from the page.
class TestNoticePopupPlace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void opensWholeInAClearPart_data();
    void opensWholeInAClearPart();
    void pureChoiceOfTheParts_data();
    void pureChoiceOfTheParts();

private:
    void load(const QSize &size);
    void run(const QString &statement);
    // Opens the notice's pop-up and adds its address, as the program does.
    void openNotice(const QString &title);
    QJsonObject page() { return MapPage::dump(*m_manager); }
    static QString areasScript(const QList<QRect> &areas);

    std::unique_ptr<DemoServer> m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MyWebView> m_view;
    WebKitScriptsManager *m_manager = nullptr;
};

namespace {

QRectF rectOf(const QJsonValue &value)
{
    const QJsonObject box = value.toObject();
    return QRectF(box.value(QStringLiteral("x")).toDouble(), box.value(QStringLiteral("y")).toDouble(),
                  box.value(QStringLiteral("width")).toDouble(), box.value(QStringLiteral("height")).toDouble());
}

QString text(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString text(const QList<QRectF> &rects)
{
    QStringList parts;
    for (const QRectF &r : rects)
        parts << text(r);
    return parts.join(QStringLiteral("; "));
}

// Inside, a fraction of a pixel of the layout's rounding allowed.
bool inside(const QRectF &outer, const QRectF &inner)
{
    return outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inner);
}

const QString Title = QStringLiteral("КАМАЗ Х779ХМ16 Тревога");
const QString Message = QStringLiteral("КАМАЗ Х779ХМ16: нажата тревожная кнопка, водитель не отвечает на вызов");
const QString Address = QStringLiteral("г. Казань, ул. Баумана, 1");

} // namespace

void TestNoticePopupPlace::initTestCase()
{
    m_server = MapPage::startServer();
    QVERIFY(m_server);
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    m_view = MapView::open(m_settings.get(), QSize(800, 600));
    QVERIFY(m_view);
    m_manager = m_view->scriptsManager();
    load(QSize(800, 600));
}

void TestNoticePopupPlace::cleanupTestCase()
{
    m_view.reset();
}

void TestNoticePopupPlace::load(const QSize &size)
{
    m_view->resize(size);
    m_view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("try { sessionStorage.clear(); } catch (e) {}"));
    QSignalSpy ready(m_manager, &AbstractWebScriptsManager::ready);
    m_view->reset();
    m_view->start(MapPage::pageUrl(*m_server).toString());
    QVERIFY(ready.count() || ready.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength(), 0, 2000);
    const QString shown = MapPage::eval(*m_manager, QStringLiteral("JSON.stringify({w: innerWidth, h: innerHeight})"))
                              .toString();
    const QJsonObject view = QJsonDocument::fromJson(shown.toUtf8()).object();
    QCOMPARE(QSize(view.value(QStringLiteral("w")).toInt(), view.value(QStringLiteral("h")).toInt()), size);
}

void TestNoticePopupPlace::run(const QString &statement)
{
    m_manager->runScript(statement);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->queueLength() + m_manager->inFlightCount(), 0, 3000);
}

void TestNoticePopupPlace::openNotice(const QString &title)
{
    const QJsonObject notice{
        {QStringLiteral("id"), 7},
        {QStringLiteral("title"), title},
        {QStringLiteral("message"), Message},
        {QStringLiteral("timeString"), QStringLiteral("10:15 01.02.26")},
        {QStringLiteral("senderData"), QStringLiteral(R"({"name":"КАМАЗ Х779ХМ16","lon":"49.12","lat":"55.79"})")}};
    run(QStringLiteral("openNoticePopup(%1);").arg(ScriptLiteral::json(notice)));
    run(QStringLiteral("appendAddressToNoticePopup(%1);").arg(ScriptLiteral::string(Address)));
}

QString TestNoticePopupPlace::areasScript(const QList<QRect> &areas)
{
    QStringList boxes;
    for (const QRect &a : areas)
        boxes << QStringLiteral("[%1,%2,%3,%4]").arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height());
    return QStringLiteral("setClearAreas([%1]);").arg(boxes.join(QLatin1Char(',')));
}

void TestNoticePopupPlace::opensWholeInAClearPart_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QList<QRect>>("areas");
    QTest::addColumn<QString>("title");
    // The areas are told while the pop-up is open (a window opened over
    // it), else before it opens.
    QTest::addColumn<bool>("toldLater");
    // Its text wraps to fit: narrower than where it has room.
    QTest::addColumn<bool>("narrowed");
    // No part is tall enough: its text scrolls within the largest.
    QTest::addColumn<bool>("scrolled");

    const QSize view(800, 600);
    QTest::newRow("no-clear-area-told") << view << QList<QRect>() << Title << false << false << false;
    QTest::newRow("whole-view-clear") << view << QList<QRect>{QRect(0, 0, 800, 600)} << Title << false << false
                                      << false;
    QTest::newRow("only-the-zoom-controls-corner")
        << view << QList<QRect>{QRect(0, 0, 390, 300)} << Title << false << false << false;
    QTest::newRow("small-corner-with-the-zoom-control")
        << view << QList<QRect>{QRect(0, 0, 240, 260)} << Title << false << true << false;
    QTest::newRow("told-later-a-corner-with-the-zoom-control")
        << view << QList<QRect>{QRect(0, 0, 250, 260)} << Title << true << true << false;
    QTest::newRow("narrow-column-under-the-zoom-control")
        << view << QList<QRect>{QRect(0, 0, 200, 600)} << Title << false << true << false;
    QTest::newRow("narrow-strip-beside-a-window")
        << view << QList<QRect>{QRect(560, 0, 240, 600)} << Title << false << true << false;
    QTest::newRow("short-wide-strip-and-a-narrow-column")
        << view << QList<QRect>{QRect(0, 0, 800, 110), QRect(0, 0, 210, 600)} << Title << false << true << false;
    QTest::newRow("very-narrow-column-slimmer-frame")
        << view << QList<QRect>{QRect(660, 0, 140, 600)} << Title << false << true << false;
    QTest::newRow("only-a-short-strip") << view << QList<QRect>{QRect(0, 470, 800, 90)} << Title << false << false
                                        << true;
    QTest::newRow("a-long-word-in-a-narrow-strip")
        << view << QList<QRect>{QRect(560, 0, 240, 600)}
        << QStringLiteral("КАМАЗ_Х779ХМ16_ОХРАННОЕ_ПРЕДПРИЯТИЕ_СЕВЕРНОГО_РАЙОНА_ТРЕВОГА") << false << true << false;
    QTest::newRow("told-later-a-narrow-strip")
        << view << QList<QRect>{QRect(0, 0, 230, 600)} << Title << true << true << false;
    QTest::newRow("area-beyond-the-view")
        << view << QList<QRect>{QRect(-200, -100, 3000, 2000)} << Title << false << false << false;
    // A guard console at 1280x720 with the crew tasks, the notices dock and
    // the charts open: a small map, the notices dock over its bottom right.
    QTest::newRow("small-map-notices-dock-at-its-corner")
        << QSize(420, 330) << QList<QRect>{QRect(0, 0, 420, 140), QRect(0, 0, 190, 330)} << Title << false << true
        << false;
    // The crew tasks grown wide too: a map 150 pixels wide (the pop-up is
    // narrower than its text even where all of it is clear), the notices
    // dock over all of it but its top.
    QTest::newRow("tiny-map-notices-dock-over-its-foot")
        << QSize(150, 440) << QList<QRect>{QRect(0, 0, 150, 200)} << Title << false << false << true;
}

void TestNoticePopupPlace::opensWholeInAClearPart()
{
    QFETCH(QSize, view);
    QFETCH(QList<QRect>, areas);
    QFETCH(QString, title);
    QFETCH(bool, toldLater);
    QFETCH(bool, narrowed);
    QFETCH(bool, scrolled);
    load(view);

    // Where the whole view is clear, it keeps the width its text takes.
    openNotice(title);
    const double natural =
        rectOf(page().value(QStringLiteral("notice")).toObject().value(QStringLiteral("box"))).width();
    run(areasScript(areas));
    if (!toldLater)
        openNotice(title);

    const QJsonObject state = page();
    const QJsonObject shown = state.value(QStringLiteral("notice")).toObject();
    QCOMPARE(shown.value(QStringLiteral("open")).toBool(), true);
    QCOMPARE(shown.value(QStringLiteral("title")).toString(), title);
    const QRectF box = rectOf(shown.value(QStringLiteral("box")));
    QList<QRectF> controls;
    for (const QJsonValue &control : state.value(QStringLiteral("controls")).toArray())
        controls << rectOf(control);
    QList<QRectF> clear;
    for (const QRect &area : areas)
        clear << (QRectF(area) & QRectF(QPointF(0, 0), QSizeF(view)));
    if (clear.isEmpty())
        clear << QRectF(QPointF(0, 0), QSizeF(view));
    const QString where = QStringLiteral("pop-up at %1, clear %2, controls %3")
                              .arg(text(box), text(clear), text(controls));

    // The zoom buttons and the attribution at least.
    QVERIFY2(controls.size() >= 2, qPrintable(where));
    QVERIFY2(box.isValid(), qPrintable(where));
    QVERIFY2(std::any_of(clear.cbegin(), clear.cend(), [&](const QRectF &area) { return inside(area, box); }),
             qPrintable(where));
    for (const QRectF &control : qAsConst(controls))
        QVERIFY2(!box.intersects(control), qPrintable(where));
    // Its text wraps inside it; nothing runs past its edge.
    QCOMPARE(shown.value(QStringLiteral("textCut")).toBool(), false);
    QCOMPARE(shown.value(QStringLiteral("scrolled")).toBool(), scrolled);
    QVERIFY2(natural > 0, qPrintable(where));
    QCOMPARE(box.width() < natural, narrowed);
    QCOMPARE(shown.value(QStringLiteral("addresses")).toArray(), QJsonArray{Address});
}

void TestNoticePopupPlace::pureChoiceOfTheParts_data()
{
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("controls");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none-told-the-whole-view") << "[]" << "[]" << R"([{"x":0,"y":0,"width":400,"height":300}])";
    QTest::newRow("a-control-in-the-corner")
        << R"([{"x":0,"y":0,"width":400,"height":300}])" << R"([{"x":10,"y":10,"width":30,"height":60}])"
        << R"([{"x":40,"y":0,"width":360,"height":300},{"x":0,"y":70,"width":400,"height":230},)"
           R"({"x":0,"y":0,"width":400,"height":10},{"x":0,"y":0,"width":10,"height":300}])";
    QTest::newRow("parts-off-the-view-leave-the-view")
        << R"([{"x":500,"y":0,"width":100,"height":100}])" << "[]" << R"([{"x":0,"y":0,"width":400,"height":300}])";
    QTest::newRow("garbage-parts-passed-over")
        << R"([null,{"x":"a","y":0,"width":10,"height":10},{"x":0,"y":0,"width":-5,"height":10},)"
           R"({"x":100,"y":0,"width":300,"height":300}])"
        << "[]" << R"([{"x":100,"y":0,"width":300,"height":300}])";
    QTest::newRow("part-cut-to-the-view")
        << R"([{"x":-50,"y":-50,"width":200,"height":1000}])" << "[]"
        << R"([{"x":0,"y":0,"width":150,"height":300}])";
    QTest::newRow("a-part-wholly-under-a-control-goes")
        << R"([{"x":10,"y":10,"width":20,"height":20},{"x":200,"y":0,"width":200,"height":100}])"
        << R"([{"x":0,"y":0,"width":50,"height":80}])" << R"([{"x":200,"y":0,"width":200,"height":100}])";
}

// The choice of the clear parts alone: the parts told, within the view,
// less the controls, largest first.
void TestNoticePopupPlace::pureChoiceOfTheParts()
{
    QFETCH(QString, told);
    QFETCH(QString, controls);
    QFETCH(QString, expected);
    const QString script = QStringLiteral("JSON.stringify(QuillmarPopupPlace.freeAreas(400, 300, %1, %2))");
    const QVariant result = MapPage::eval(*m_manager, script.arg(told, controls));
    QCOMPARE(QJsonDocument::fromJson(result.toString().toUtf8()).array(),
             QJsonDocument::fromJson(expected.toUtf8()).array());
}

QTEST_MAIN(TestNoticePopupPlace)
#include "tst_noticepopupplace.moc"
