#include <QtTest>

#include "shell/floatingplacement.h"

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
    QTest::addColumn<QRect>("expected");

    // A maximized window on 1600x1000: the map's room and the screen.
    const QRect room(527, 60, 1073, 870);
    const QRect screen(0, 0, 1600, 1000);
    const QRect standing(1214, 64, 382, 225);
    QTest::newRow("apart-stays-where-it-opens")
        << QRect(600, 100, 360, 100) << standing << QList<QRect>{room, screen} << QList<QRect>()
        << QRect(600, 100, 360, 100);
    // The dashboard at the map's top right, under the window: just below it.
    QTest::newRow("dashboard-below-the-window")
        << QRect(1240, 64, 360, 100) << standing << QList<QRect>{room, screen} << QList<QRect>()
        << QRect(1240, 293, 360, 100);
    // Below it the infographic stands: left of the window instead.
    QTest::newRow("clear-of-the-other-windows-too")
        << QRect(1240, 64, 360, 100) << standing << QList<QRect>{room, screen}
        << QList<QRect>{QRect(1100, 290, 500, 400)} << QRect(850, 64, 360, 100);
    // No room in the map beside it: on the screen, outside the map.
    QTest::newRow("beside-it-on-the-screen")
        << QRect(300, 300, 500, 400) << QRect(320, 320, 380, 225) << QList<QRect>{QRect(300, 300, 520, 420), screen}
        << QList<QRect>() << QRect(300, 549, 500, 400);
    // Larger than any room beside it: where it opens.
    QTest::newRow("no-room-anywhere")
        << QRect(0, 0, 1500, 900) << QRect(500, 300, 600, 400) << QList<QRect>{room, screen} << QList<QRect>()
        << QRect(0, 0, 1500, 900);
}

// A window that opens where a window that stays put stands goes beside it,
// whole in the first bounds that have room, clear of the others where it can.
void TestFloatingPlacement::beside()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, standing);
    QFETCH(QList<QRect>, bounds);
    QFETCH(QList<QRect>, others);
    QFETCH(QRect, expected);
    const QRect placed = FloatingPlacement::beside(frame, standing, bounds, others);
    QCOMPARE(placed, expected);
    QCOMPARE(placed.size(), frame.size());
    if (placed != frame) {
        QVERIFY(!placed.intersects(standing));
        QVERIFY(bounds.last().contains(placed));
    }
}

QTEST_APPLESS_MAIN(TestFloatingPlacement)
#include "tst_floatingplacement.moc"
