#include <QDockWidget>
#include <QHeaderView>
#include <QListWidget>
#include <QMainWindow>
#include <QTableWidget>
#include <QtTest>

#include "shell/floatingplacement.h"
#include "shell/floatingwindows.h"

using Scene = FloatingPlacement::Scene;
using Cover = FloatingPlacement::Cover;
Q_DECLARE_METATYPE(Scene)
Q_DECLARE_METATYPE(Cover)

// Where the windows that open by themselves over the map go, as arithmetic:
// at their corner of the room, no larger than it, no smaller than their
// minimum, and clear of the windows already there as far as that allows.
class TestFloatingPlacement : public QObject
{
    Q_OBJECT

private slots:
    void place_data();
    void place();
    void room_data();
    void room();
    void clearSpot_data();
    void clearSpot();
    void beside_data();
    void beside();
    void stand_data();
    void stand();
    void coverRanks_data();
    void coverRanks();
    void leadingParts();
    void markerKeepsWithTheMapsCentre();
};

namespace {
const int BottomLeft = Qt::AlignLeft | Qt::AlignBottom;
const int TopRight = Qt::AlignRight | Qt::AlignTop;
// The map area of a 1280x720 screen beside a 521 pixels wide dock, above its toasts.
const QRect SmallRoom(522, 40, 758, 580);
}

void TestFloatingPlacement::place_data()
{
    QTest::addColumn<QRect>("room");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<int>("corner");
    QTest::addColumn<QList<QRect>>("keepClear");
    QTest::addColumn<QRect>("expected");

    const QRect large(455, 34, 1145, 860);
    QTest::newRow("first-size-where-there-is-room")
        << large << QSize(900, 600) << QSize(300, 200) << BottomLeft << QList<QRect>() << QRect(455, 294, 900, 600);
    QTest::newRow("top-right-panel") << large << QSize(360, 100) << QSize(200, 100) << TopRight << QList<QRect>()
                                     << QRect(1240, 34, 360, 100);
    QTest::newRow("smaller-room-makes-it-smaller")
        << SmallRoom << QSize(900, 600) << QSize(300, 200) << BottomLeft << QList<QRect>() << SmallRoom;
    QTest::newRow("never-below-its-minimum")
        << QRect(0, 0, 200, 100) << QSize(900, 600) << QSize(300, 200) << BottomLeft << QList<QRect>()
        << QRect(0, -100, 300, 200);
    // The dashboard at the top right: the infographic keeps below it.
    QTest::newRow("gives-its-top-to-a-panel-above")
        << SmallRoom << QSize(900, 600) << QSize(300, 200) << BottomLeft << QList<QRect>{QRect(920, 40, 360, 100)}
        << QRect(522, 144, 758, 476);
    QTest::newRow("clear-panel-changes-nothing")
        << large << QSize(900, 600) << QSize(300, 200) << BottomLeft << QList<QRect>{QRect(1240, 34, 360, 100)}
        << QRect(455, 294, 900, 600);
    // No room below the panel for its minimum height: it keeps beside it.
    QTest::newRow("gives-its-side-when-too-low")
        << QRect(522, 40, 758, 300) << QSize(900, 600) << QSize(300, 250) << BottomLeft
        << QList<QRect>{QRect(920, 40, 360, 100)} << QRect(522, 40, 394, 300);
    // Neither fits: it stays at its corner over the panel's lower part.
    QTest::newRow("no-way-out-keeps-its-corner")
        << QRect(522, 40, 400, 300) << QSize(900, 600) << QSize(380, 250) << BottomLeft
        << QList<QRect>{QRect(700, 40, 222, 100)} << QRect(522, 40, 400, 300);
}

void TestFloatingPlacement::place()
{
    QFETCH(QRect, room);
    QFETCH(QSize, wanted);
    QFETCH(QSize, minimum);
    QFETCH(int, corner);
    QFETCH(QList<QRect>, keepClear);
    QFETCH(QRect, expected);
    QCOMPARE(FloatingPlacement::place(room, wanted, minimum, corner, keepClear), expected);
}

void TestFloatingPlacement::room_data()
{
    QTest::addColumn<QRect>("mapArea");
    QTest::addColumn<int>("toastStrip");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("above-the-toasts") << QRect(522, 40, 758, 650) << 70 << QRect(0, 0, 1280, 720)
                                      << QRect(522, 40, 758, 580);
    QTest::newRow("cut-to-the-screen") << QRect(522, 40, 1000, 900) << 70 << QRect(0, 0, 1280, 720)
                                       << QRect(522, 40, 758, 680);
    QTest::newRow("second-screen") << QRect(1700, 40, 1000, 650) << 70 << QRect(1280, 0, 1600, 1000)
                                   << QRect(1700, 40, 1000, 580);
    QTest::newRow("no-screen-known") << QRect(0, 0, 800, 600) << 70 << QRect() << QRect(0, 0, 800, 530);
    QTest::newRow("toasts-take-it-all") << QRect(522, 40, 758, 60) << 70 << QRect(0, 0, 1280, 720)
                                        << QRect(522, 40, 758, 60);
}

void TestFloatingPlacement::room()
{
    QFETCH(QRect, mapArea);
    QFETCH(int, toastStrip);
    QFETCH(QRect, screen);
    QFETCH(QRect, expected);
    QCOMPARE(FloatingPlacement::room(mapArea, toastStrip, screen), expected);
}

void TestFloatingPlacement::clearSpot_data()
{
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("preferred");
    QTest::addColumn<QList<QRect>>("obstacles");
    QTest::addColumn<QRect>("expected");

    const QRect window(0, 30, 1280, 660);
    const QSize notices(352, 214);
    QTest::newRow("preferred-place-free")
        << window << notices << QPoint(700, 300) << QList<QRect>{QRect(0, 60, 500, 600)}
        << QRect(QPoint(700, 300), notices);
    // The guard console of a 1280x720 screen: the events page's buttons and
    // list on the left, the crew tasks' table and button on the right of a
    // 242 pixels wide map, the charts' tab bar at the bottom; the place at
    // the map's bottom right would cover the events page's buttons.
    const QList<QRect> console{QRect(355, 100, 152, 26), QRect(355, 129, 152, 26), QRect(8, 170, 506, 510),
                               QRect(778, 65, 500, 165), QRect(1198, 233, 80, 22), QRect(532, 666, 64, 22)};
    QTest::newRow("cramped-map-below-the-table")
        << window << notices << QPoint(769 - 352, 40) << console << QRect(QPoint(518, 234), notices);
    QTest::newRow("beside-a-button-on-the-way")
        << QRect(0, 0, 400, 300) << QSize(100, 100) << QPoint(150, 100) << QList<QRect>{QRect(140, 90, 30, 80)}
        << QRect(174, 100, 100, 100);
    QTest::newRow("no-room-left")
        << QRect(0, 0, 400, 300) << QSize(300, 200) << QPoint(50, 50) << QList<QRect>{QRect(150, 100, 100, 100)}
        << QRect();
    QTest::newRow("larger-than-the-bounds")
        << QRect(0, 0, 300, 200) << QSize(350, 150) << QPoint(0, 0) << QList<QRect>() << QRect();
}

void TestFloatingPlacement::clearSpot()
{
    QFETCH(QRect, bounds);
    QFETCH(QSize, size);
    QFETCH(QPoint, preferred);
    QFETCH(QList<QRect>, obstacles);
    QFETCH(QRect, expected);
    const QRect spot = FloatingPlacement::clearSpot(bounds, size, preferred, obstacles);
    QCOMPARE(spot, expected);
    for (const QRect &obstacle : qAsConst(obstacles))
        QVERIFY(!spot.intersects(obstacle));
}

void TestFloatingPlacement::beside_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("standing");
    QTest::addColumn<QList<QRect>>("bounds");
    QTest::addColumn<QList<QRect>>("others");
    // The selected object's marker with its label (null: none shown).
    QTest::addColumn<QRect>("marker");
    QTest::addColumn<QRect>("expected");

    // A maximized window on 1600x1000: the map's room and the screen.
    const QRect room(527, 60, 1073, 870);
    const QRect screen(0, 0, 1600, 1000);
    const QRect standing(1214, 64, 382, 225);
    QTest::newRow("apart-stays-where-it-opens")
        << QRect(600, 100, 360, 100) << standing << QList<QRect>{room, screen} << QList<QRect>()
        << QRect() << QRect(600, 100, 360, 100);
    // The dashboard at the map's top right, under the window: just below it.
    QTest::newRow("dashboard-below-the-window")
        << QRect(1240, 64, 360, 100) << standing << QList<QRect>{room, screen} << QList<QRect>()
        << QRect() << QRect(1240, 293, 360, 100);
    // Below it the infographic stands: left of the window instead.
    QTest::newRow("clear-of-the-other-windows-too")
        << QRect(1240, 64, 360, 100) << standing << QList<QRect>{room, screen}
        << QList<QRect>{QRect(1100, 290, 500, 400)} << QRect() << QRect(850, 64, 360, 100);
    // No room in the map beside it: on the screen, outside the map.
    QTest::newRow("beside-it-on-the-screen")
        << QRect(300, 300, 500, 400) << QRect(320, 320, 380, 225) << QList<QRect>{QRect(300, 300, 520, 420), screen}
        << QList<QRect>() << QRect() << QRect(300, 549, 500, 400);
    // Larger than any room beside it: where it opens.
    QTest::newRow("no-room-anywhere")
        << QRect(0, 0, 1500, 900) << QRect(500, 300, 600, 400) << QList<QRect>{room, screen} << QList<QRect>()
        << QRect() << QRect(0, 0, 1500, 900);
    // Just below the window the selected object's marker stands: further
    // down, clear of it.
    QTest::newRow("dashboard-below-the-window-off-the-marker")
        << QRect(1240, 64, 360, 100) << standing << QList<QRect>{room, screen} << QList<QRect>()
        << QRect(1100, 300, 164, 24) << QRect(1240, 328, 360, 100);
    // The marker leaves no room beside it in the map: the nearest place on
    // the screen, below the marker, rather than over it.
    QTest::newRow("marker-in-the-way-everywhere-in-the-map")
        << QRect(300, 300, 400, 300) << QRect(300, 300, 380, 225) << QList<QRect>{QRect(300, 300, 420, 540), screen}
        << QList<QRect>() << QRect(300, 529, 164, 24) << QRect(300, 557, 400, 300);
}

// A window that opens where a window that stays put stands goes beside it,
// whole in the first bounds that have room, clear of the others where it can.
void TestFloatingPlacement::beside()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, standing);
    QFETCH(QList<QRect>, bounds);
    QFETCH(QList<QRect>, others);
    QFETCH(QRect, marker);
    QFETCH(QRect, expected);
    const QRect placed = FloatingPlacement::beside(frame, standing, bounds, others, marker);
    QCOMPARE(placed, expected);
    QCOMPARE(placed.size(), frame.size());
    if (placed != frame) {
        QVERIFY(!placed.intersects(standing));
        QVERIFY(!placed.intersects(marker));
        QVERIFY(bounds.last().contains(placed));
    }
}

void TestFloatingPlacement::stand_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<QRect>("expected");
    // A maximized window on 1600x1000: the object list at the left, the map right of it.
    const Scene wide{QRect(530, 60, 1070, 900), QRect(0, 0, 1600, 1000), QRect(0, 0, 1600, 1000), QRect(), {}, {}};
    QTest::newRow("free-map-top-right") << wide << QRect(1216, 64, 380, 240);
    Scene marker = wide;
    marker.marker = QRect(1300, 150, 164, 24);
    QTest::newRow("marker-at-the-top-right-top-left") << marker << QRect(534, 64, 380, 240);
    Scene dashboard = wide;
    dashboard.windows = {QRect(1240, 60, 360, 300)};
    QTest::newRow("top-right-taken-top-left") << dashboard << QRect(534, 64, 380, 240);
    Scene dialog = dashboard;
    dialog.windows << QRect(530, 60, 500, 400);
    QTest::newRow("top-corners-taken-bottom-left") << dialog << QRect(534, 716, 380, 240);
    // A map lower than twice the window: its right corners reach the
    // marker's row and the label at its right, the left ones stand beside.
    Scene low{QRect(530, 300, 1070, 400), QRect(0, 0, 1600, 1000), QRect(0, 0, 1600, 1000), QRect(1053, 488, 174, 24),
              {}, {}};
    QTest::newRow("low-map-top-left-beside-the-marker") << low << QRect(534, 304, 380, 240);
    // The guard console of a 1280x720 screen with the crew tasks open: a
    // map 230 pixels wide between the object list (its title and the
    // leading half of its rows), the alarms above (title, leading half) and
    // the crew tasks (title, "Объект" and "Тревога" columns); the marker at
    // the map's centre, its label cut at the map's edge. Nowhere over the
    // map is free: it stands beside the map over the list's trailing half,
    // at the map's top and against the marker (covering the least of the
    // rest), off the marker and every title and first column.
    Scene cramped{QRect(528, 320, 230, 370), QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 720), QRect(631, 493, 127, 24),
                  {QRect(0, 44, 521, 22), QRect(4, 120, 150, 560), QRect(528, 44, 752, 22), QRect(528, 66, 376, 250),
                   QRect(760, 320, 520, 22), QRect(760, 342, 227, 348)},
                  {}};
    QTest::newRow("cramped-guard-console-off-titles-and-first-columns") << cramped << QRect(247, 324, 380, 240);
    // The list's leading part wider: every place covers a title or a first
    // column; it covers least of them (a strip of the alarms' leading half),
    // never the marker.
    Scene titles = cramped;
    titles.leading[1] = QRect(4, 120, 300, 560);
    QTest::newRow("cramped-covers-least-of-the-titles") << titles << QRect(900, 70, 380, 240);
}

// The window standing over the map: at a corner of the map that covers
// nothing, else where it covers least: never the marker, then the least
// of the titles and first columns, then over the map rather than beside
// it, then the least of the rest.
void TestFloatingPlacement::stand()
{
    QFETCH(Scene, scene);
    QFETCH(QRect, expected);
    const QSize frame(380, 240);
    const QRect placed = FloatingPlacement::stand(scene, frame);
    QCOMPARE(placed, expected);
    QVERIFY(scene.screen.contains(placed));
    QCOMPARE(FloatingPlacement::cover(scene, placed).marker, false);
    // Where it covers a title or first column, every place on the screen
    // does (or the marker); where it stands beside the map, every place over
    // the map covers one of them.
    const Cover chosen = FloatingPlacement::cover(scene, placed);
    for (int x = scene.screen.left(); x + frame.width() <= scene.screen.right() + 1; x += 4) {
        for (int y = scene.screen.top(); y + frame.height() <= scene.screen.bottom() + 1; y += 4) {
            const Cover other = FloatingPlacement::cover(scene, QRect(QPoint(x, y), frame));
            const bool clear = !other.marker && other.leading == 0;
            QVERIFY2(!clear || (chosen.leading == 0 && (!chosen.offMap || other.offMap)),
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

void TestFloatingPlacement::coverRanks_data()
{
    QTest::addColumn<Cover>("worse");
    QTest::addColumn<Cover>("better");
    QTest::newRow("marker-over-everything") << Cover{true, 0, false, 0} << Cover{false, 100000, true, 100000};
    QTest::newRow("titles-over-the-map-place") << Cover{false, 10, false, 0} << Cover{false, 0, true, 5000};
    QTest::newRow("beside-the-map-over-the-rest") << Cover{false, 0, true, 10} << Cover{false, 0, false, 5000};
    QTest::newRow("rest-last") << Cover{false, 0, false, 11} << Cover{false, 0, false, 10};
}

void TestFloatingPlacement::coverRanks()
{
    QFETCH(Cover, worse);
    QFETCH(Cover, better);
    QVERIFY(better < worse);
    QVERIFY(!(worse < better));
    QVERIFY(!(worse == better));
}

// What the operator reads first, in any window of the program: every dock's
// title, the first columns of a list with a header (up to LeadingWidth
// pixels), the leading part of a list without one.
void TestFloatingPlacement::leadingParts()
{
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.resize(900, 600);
    auto *tasks = new QDockWidget(QStringLiteral("Задачи"), &window);
    auto *table = new QTableWidget(3, 3, tasks);
    table->horizontalHeader()->setMinimumSectionSize(10);
    for (int column = 0; column < 3; ++column)
        table->setColumnWidth(column, 100);
    tasks->setWidget(table);
    window.addDockWidget(Qt::RightDockWidgetArea, tasks);
    auto *list = new QDockWidget(QStringLiteral("Список"), &window);
    auto *rows = new QListWidget(list);
    list->setWidget(rows);
    window.addDockWidget(Qt::LeftDockWidgetArea, list);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto global = [](const QWidget *w, const QRect &r) { return r.translated(w->mapToGlobal(QPoint(0, 0))); };
    const QList<QRect> parts = FloatingWindows::leadingParts({&window}, window.centralWidget(), nullptr);
    // The docks' titles: above their content, across them.
    QVERIFY(parts.contains(global(tasks, QRect(0, 0, tasks->width(), table->y()))));
    QVERIFY(parts.contains(global(list, QRect(0, 0, list->width(), rows->y()))));
    // The table's first two columns (100 pixels each reach LeadingWidth),
    // its row numbers before them, over its whole height.
    const QHeaderView *header = table->horizontalHeader();
    const int edge = header->mapTo(table, QPoint(header->sectionViewportPosition(1) + 100, 0)).x();
    QVERIFY(parts.contains(global(table, QRect(0, 0, edge, table->height())) & global(tasks, tasks->rect())));
    // The list's leading half, at least LeadingWidth pixels.
    const int width = qMin(rows->width(), qMax(FloatingWindows::LeadingWidth, rows->width() / 2));
    QVERIFY(parts.contains(global(rows, QRect(0, 0, width, rows->height())) & global(list, list->rect())));
    // Nothing of the map area.
    for (const QRect &part : parts)
        QVERIFY(!part.intersects(global(window.centralWidget(), window.centralWidget()->rect())));
}

// The map keeps its centre as its area changes size (a dock beside it opens
// or closes): so does the marker the page reported, until it reports anew.
void TestFloatingPlacement::markerKeepsWithTheMapsCentre()
{
    QWidget area;
    area.resize(600, 400);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    FloatingWindows floating(&area, nullptr);
    const QRect reported(288, 188, 164, 24);
    floating.setMarker(reported);
    const auto inArea = [&] { return floating.marker().translated(-area.mapToGlobal(QPoint(0, 0))); };
    QCOMPARE(inArea(), reported);
    area.resize(790, 400);
    QTRY_COMPARE(inArea(), reported.translated(95, 0));
    area.resize(790, 300);
    QTRY_COMPARE(inArea(), reported.translated(95, -50));
    // The page's next report stands as it is.
    floating.setMarker(QRect(10, 20, 30, 24));
    QCOMPARE(inArea(), QRect(10, 20, 30, 24));
    // Out of the area: none.
    floating.setMarker(QRect(900, 20, 30, 24));
    QCOMPARE(floating.marker(), QRect());
}

QTEST_MAIN(TestFloatingPlacement)
#include "tst_floatingplacement.moc"
