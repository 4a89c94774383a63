#include <QDialog>
#include <QDockWidget>
#include <QListWidget>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QtTest>

#include "shell/floatingwindows.h"
#include "shell/footband.h"
#include "quiet.h"

namespace {

QRect onScreen(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// The strip at the main window's foot that the important notice's band
// takes: across the whole width, directly above the status bar; the docks
// and the map give it room while it shows; the windows over the map and the
// dialogs the program opens keep clear of it, shown or not.
class TestFootBand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theDocksAndTheMapGiveItRoom();
    void dialogsOpenClearOfIt_data();
    void dialogsOpenClearOfIt();
    void windowsOverTheMapStandAboveIt_data();
    void windowsOverTheMapStandAboveIt();

private:
    std::unique_ptr<QMainWindow> m_window;
    QWidget *m_map = nullptr;
    QWidget *m_band = nullptr;
    QListWidget *m_rows = nullptr;
    FootBand *m_foot = nullptr;
};

void TestFootBand::init()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->setGeometry(QRect(QPoint(0, 0), QSize(1000, 600)));
    m_map = new QWidget;
    m_map->setObjectName(QStringLiteral("mapArea"));
    m_window->setCentralWidget(m_map);
    m_window->setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    auto *list = new QDockWidget(QStringLiteral("Объекты"), m_window.get());
    m_rows = new QListWidget(list);
    for (int row = 0; row < 200; ++row)
        m_rows->addItem(QStringLiteral("Объект %1").arg(row));
    list->setWidget(m_rows);
    m_window->addDockWidget(Qt::LeftDockWidgetArea, list);
    auto *charts = new QDockWidget(QStringLiteral("Графики"), m_window.get());
    charts->setWidget(new QWidget(charts));
    m_window->addDockWidget(Qt::BottomDockWidgetArea, charts);
    auto *tasks = new QDockWidget(QStringLiteral("Задачи экипажей"), m_window.get());
    tasks->setWidget(new QListWidget(tasks));
    m_window->addDockWidget(Qt::RightDockWidgetArea, tasks);
    m_window->statusBar()->showMessage(QStringLiteral("Связь установлена"));
    m_foot = new FootBand(m_window.get());
    m_band = new QWidget;
    m_band->setObjectName(QStringLiteral("band"));
    m_band->setFixedHeight(64);
    m_band->hide();
    m_foot->setBand(m_band);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestFootBand::cleanup()
{
    m_window.reset();
}

void TestFootBand::theDocksAndTheMapGiveItRoom()
{
    const QList<QDockWidget *> docks = m_window->findChildren<QDockWidget *>();
    QMap<QDockWidget *, QRect> before;
    for (QDockWidget *dock : docks)
        before.insert(dock, onScreen(dock));
    const QRect map = onScreen(m_map);
    m_rows->verticalScrollBar()->setValue(40);
    const QRect hidden = m_foot->strip();
    QCOMPARE(m_foot->isShown(), false);
    QCOMPARE(hidden.height(), 64);
    QCOMPARE(hidden.bottom() + 1, onScreen(m_window->statusBar()).top());

    QSignalSpy shown(m_foot, &FootBand::shownChanged);
    m_band->show();
    QCOMPARE(shown.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_band->isVisible() && onScreen(m_map).height() < map.height(), 2000);
    const QRect strip = m_foot->strip();
    // Where the strip was said to be while hidden, across the whole width.
    QCOMPARE(strip, hidden);
    QCOMPARE(onScreen(m_band).top(), strip.top());
    QCOMPARE(strip.left(), m_window->mapToGlobal(QPoint(0, 0)).x());
    QCOMPARE(strip.width(), m_window->width());
    // The docks and the map give it room at their lower edges; the side
    // docks' tops and sides stay, the dock under the map keeps its height;
    // the list keeps its rows where they stood.
    QVERIFY(!onScreen(m_map).intersects(strip));
    QCOMPARE(onScreen(m_map).top(), map.top());
    for (QDockWidget *dock : docks) {
        QVERIFY2(!onScreen(dock).intersects(strip), qPrintable(dock->windowTitle() + text(onScreen(dock))));
        QCOMPARE(onScreen(dock).left(), before.value(dock).left());
        QCOMPARE(onScreen(dock).width(), before.value(dock).width());
        if (m_window->dockWidgetArea(dock) == Qt::BottomDockWidgetArea)
            QCOMPARE(onScreen(dock).height(), before.value(dock).height());
        else
            QCOMPARE(onScreen(dock).top(), before.value(dock).top());
    }
    QCOMPARE(m_rows->verticalScrollBar()->value(), 40);

    m_band->hide();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.last().first().toBool(), false);
    QTRY_COMPARE_WITH_TIMEOUT(onScreen(m_map), map, 2000);
    QCOMPARE(m_foot->strip(), hidden);
}

void TestFootBand::dialogsOpenClearOfIt_data()
{
    QTest::addColumn<bool>("bandShown");
    QTest::addColumn<QRect>("opensAt");
    QTest::addColumn<Qt::WindowType>("type");
    // Where it ends, relative to the strip: "above" (wholly above it),
    // "unmoved", "top" (at the screen's top: too tall to clear it).
    QTest::addColumn<QString>("expected");
    QTest::newRow("over-it-moves-up") << true << QRect(300, 400, 400, 200) << Qt::Dialog << "above";
    QTest::newRow("over-where-it-comes-moves-up") << false << QRect(300, 400, 400, 200) << Qt::Dialog << "above";
    QTest::newRow("above-it-stays") << true << QRect(300, 100, 400, 200) << Qt::Dialog << "unmoved";
    QTest::newRow("taller-than-the-room-goes-to-the-top") << true << QRect(300, 200, 400, 560) << Qt::Dialog << "top";
    // A floating window of the program has a place of its own.
    QTest::newRow("tool-window-is-not-a-dialog") << true << QRect(300, 400, 400, 200) << Qt::Tool << "unmoved";
}

// A dialog the program opens over the main window (the report of a
// cancelled alarm, the engine lock's question) stands clear of the strip
// where the screen allows, so that the notices stay in sight meanwhile.
void TestFootBand::dialogsOpenClearOfIt()
{
    QFETCH(bool, bandShown);
    QFETCH(QRect, opensAt);
    QFETCH(Qt::WindowType, type);
    QFETCH(QString, expected);
    m_band->setVisible(bandShown);
    QTRY_COMPARE_WITH_TIMEOUT(m_band->isVisible(), bandShown, 2000);
    const QRect strip = m_foot->strip();
    QDialog dialog(m_window.get(), type);
    dialog.setObjectName(QStringLiteral("DialogAlarmReport"));
    dialog.setGeometry(opensAt);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect at = dialog.frameGeometry();
    const QString where = text(at) + QStringLiteral(" strip ") + text(strip);
    QCOMPARE(dialog.geometry().size(), opensAt.size());
    QCOMPARE(dialog.geometry().left(), opensAt.left());
    if (expected == QLatin1String("above")) {
        QVERIFY2(at.bottom() < strip.top(), qPrintable(where));
        QVERIFY2(strip.top() - at.bottom() <= 8, qPrintable(where));
    } else if (expected == QLatin1String("top")) {
        QCOMPARE(at.top(), m_window->screen()->availableGeometry().top());
    } else {
        QCOMPARE(dialog.geometry().topLeft(), opensAt.topLeft());
    }
}

void TestFootBand::windowsOverTheMapStandAboveIt_data()
{
    QTest::addColumn<bool>("chartsUnderTheMap");
    // The map reaches down to the strip: nothing moves when the band comes.
    QTest::newRow("map-down-to-the-strip") << false;
    // The charts under the map rise with the band, the map's bottom too: the
    // window at the map's bottom goes up with it, clear of the charts.
    QTest::newRow("charts-under-the-map") << true;
}

// The windows that open by themselves over the map stand above the strip
// whether the band shows or not; the map page's clear parts leave it out.
void TestFootBand::windowsOverTheMapStandAboveIt()
{
    QFETCH(bool, chartsUnderTheMap);
    QDockWidget *charts = nullptr;
    for (QDockWidget *dock : m_window->findChildren<QDockWidget *>()) {
        if (m_window->dockWidgetArea(dock) == Qt::BottomDockWidgetArea)
            charts = dock;
    }
    QVERIFY(charts);
    charts->setVisible(chartsUnderTheMap);
    QTRY_COMPARE_WITH_TIMEOUT(charts->isVisible(), chartsUnderTheMap, 2000);
    FloatingWindows floating(m_map, nullptr);
    floating.setFootBand(m_foot);
    QWidget infographic(m_window.get(), Qt::Tool);
    infographic.setObjectName(QStringLiteral("infographic"));
    infographic.resize(300, 200);
    infographic.show();
    QVERIFY(QTest::qWaitForWindowExposed(&infographic));
    floating.place(&infographic, Qt::AlignLeft | Qt::AlignBottom);
    const QRect placed = infographic.frameGeometry();
    QVERIFY2(placed.bottom() < m_foot->strip().top(), qPrintable(text(placed) + text(m_foot->strip())));
    QVERIFY(onScreen(m_map).contains(placed));
    QVERIFY(floating.mapArea().bottom() < m_foot->strip().top());
    const QRect map = onScreen(m_map);
    for (const QRect &clear : floating.clearAreas())
        QVERIFY(!clear.translated(map.topLeft()).intersects(m_foot->strip()));

    m_band->show();
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(m_map).height() < map.height(), 2000);
    QCOMPARE(floating.mapArea(), onScreen(m_map));
    if (!chartsUnderTheMap) {
        Quiet::wait(Quiet::events);
        QCOMPARE(infographic.frameGeometry(), placed);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(infographic.frameGeometry().bottom() < onScreen(charts).top(), 2000);
        QCOMPARE(infographic.frameGeometry().left(), placed.left());
    }
    QVERIFY(!infographic.frameGeometry().intersects(m_foot->strip()));
    QVERIFY(onScreen(m_map).contains(infographic.frameGeometry()));
}

QTEST_MAIN(TestFootBand)
#include "tst_footband.moc"
