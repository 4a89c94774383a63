#include <QDockWidget>
#include <QHeaderView>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QQuickWidget>
#include <QQmlError>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

#include "shell/floatingplacement.h"
#include "shell/floatingwindows.h"
#include "shell/shownparts.h"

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
    void workingParts();
    void clearRects_data();
    void clearRects();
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
    // What it keeps clear of: the other windows, what the operator acts on,
    // the selected object's marker with its label.
    QTest::addColumn<QList<QRect>>("keepClear");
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
    // Just below the window the selected object's marker stands: further
    // down, clear of it.
    QTest::newRow("dashboard-below-the-window-off-the-marker")
        << QRect(1240, 64, 360, 100) << standing << QList<QRect>{room, screen} << QList<QRect>{QRect(1100, 300, 164, 24)}
        << QRect(1240, 328, 360, 100);
    // The marker leaves no room beside it in the map: the nearest place on
    // the screen, below the marker, rather than over it.
    QTest::newRow("marker-in-the-way-everywhere-in-the-map")
        << QRect(300, 300, 400, 300) << QRect(300, 300, 380, 225) << QList<QRect>{QRect(300, 300, 420, 540), screen}
        << QList<QRect>{QRect(300, 529, 164, 24)} << QRect(300, 557, 400, 300);
    // A guard console at 1280x720: the notices dock opening at the map's
    // bottom right where the window stands; beside it the map has no room,
    // and the object list's rows and the information card's table fill the
    // screen's left: it opens at its own place (the window makes way).
    QTest::newRow("no-room-off-what-the-operator-acts-on-its-own-place")
        << QRect(880, 455, 400, 235) << QRect(760, 440, 384, 250)
        << QList<QRect>{QRect(760, 340, 520, 350), QRect(0, 0, 1280, 720)}
        << QList<QRect>{QRect(0, 40, 520, 660), QRect(528, 40, 752, 290), QRect(640, 500, 130, 24)}
        << QRect(880, 455, 400, 235);
}

// A window that opens where a window that stays put stands goes beside it,
// whole in the first bounds that have room, clear of the others where it can.
void TestFloatingPlacement::beside()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, standing);
    QFETCH(QList<QRect>, bounds);
    QFETCH(QList<QRect>, keepClear);
    QFETCH(QRect, expected);
    const QRect placed = FloatingPlacement::beside(frame, standing, bounds, keepClear);
    QCOMPARE(placed, expected);
    QCOMPARE(placed.size(), frame.size());
    if (placed != frame) {
        QVERIFY(!placed.intersects(standing));
        for (const QRect &part : qAsConst(keepClear))
            QVERIFY(!placed.intersects(part));
        QVERIFY(bounds.last().contains(placed));
    }
}

void TestFloatingPlacement::stand_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<QRect>("expected");
    const auto sceneOf = [](const QRect &map, const QRect &screen) {
        Scene scene;
        scene.mapArea = map;
        scene.mainWindow = screen;
        scene.screen = screen;
        return scene;
    };
    // A maximized window on 1600x1000: the object list at the left, the map right of it.
    const Scene wide = sceneOf(QRect(530, 60, 1070, 900), QRect(0, 0, 1600, 1000));
    QTest::newRow("free-map-top-right") << wide << QRect(1216, 64, 380, 240);
    Scene marker = wide;
    marker.marker = QRect(1300, 150, 164, 24);
    QTest::newRow("marker-at-the-top-right-top-left") << marker << QRect(534, 64, 380, 240);
    Scene dashboard = wide;
    dashboard.windows = {QRect(1240, 60, 360, 300)};
    dashboard.working = dashboard.windows;
    QTest::newRow("top-right-taken-top-left") << dashboard << QRect(534, 64, 380, 240);
    Scene dialog = dashboard;
    dialog.windows << QRect(530, 60, 500, 400);
    dialog.working = dialog.windows;
    QTest::newRow("top-corners-taken-bottom-left") << dialog << QRect(534, 716, 380, 240);
    // A map lower than twice the window: its right corners reach the
    // marker's row and the label at its right, the left ones stand beside.
    Scene low = sceneOf(QRect(530, 300, 1070, 400), QRect(0, 0, 1600, 1000));
    low.marker = QRect(1053, 488, 174, 24);
    QTest::newRow("low-map-top-left-beside-the-marker") << low << QRect(534, 304, 380, 240);
    // The guard console of a 1280x720 screen with the crew tasks open: a
    // map 230 pixels wide between the object list (its title, its search
    // field and rows filling it), the alarms above the map (title, two rows
    // with their links and buttons at their top, the rest of the list
    // empty) and the crew tasks below them (title, one task, "Снять задачу",
    // the rest of the table empty); the marker at the map's centre. Nowhere
    // over the map is free: it stands over the empty part of the crew
    // tasks, covering no row, link or button, nor the marker.
    Scene cramped = sceneOf(QRect(528, 320, 230, 370), QRect(0, 0, 1280, 720));
    cramped.marker = QRect(631, 493, 127, 24);
    cramped.leading = {QRect(0, 44, 521, 22), QRect(528, 44, 752, 22), QRect(760, 320, 520, 22)};
    cramped.working = {QRect(4, 70, 510, 24), QRect(4, 100, 510, 590), QRect(528, 66, 752, 120),
                       QRect(1260, 66, 20, 250), QRect(760, 342, 520, 50), QRect(1150, 660, 120, 26)};
    QTest::newRow("crew-tasks-open-over-their-empty-part") << cramped << QRect(762, 446, 380, 240);
    // The same main window framed on a larger screen: the empty part of the
    // crew tasks rather than the desktop beyond the window.
    Scene framed = cramped;
    framed.screen = QRect(0, 0, 1600, 1000);
    QTest::newRow("framed-window-within-it") << framed << QRect(762, 446, 380, 240);
    // The crew tasks full, one slim alarm row: over the empty part of the
    // alarms list, as little as it can of the crew tasks' title below it.
    Scene alarmsEmpty = cramped;
    alarmsEmpty.working[2] = QRect(528, 66, 752, 20);
    alarmsEmpty.working[4] = QRect(760, 342, 520, 348);
    QTest::newRow("alarms-list-empty-part") << alarmsEmpty << QRect(518, 90, 380, 240);
    // Every place covers something the operator acts on: the least of it,
    // never where the marker is when that costs nothing more.
    Scene full = cramped;
    full.working = {QRect(0, 40, 1280, 280), QRect(0, 320, 528, 370), QRect(758, 320, 522, 370)};
    QTest::newRow("every-place-taken-least-of-it") << full << QRect(452, 480, 380, 240);
}

// The window standing over the map: at a corner of the map that covers
// nothing, else where it covers least: nothing the operator acts on, then
// never the marker, then the least of the titles and first columns, then
// the least beyond the main window, then over the map rather than beside
// it, then the least of the rest.
void TestFloatingPlacement::stand()
{
    QFETCH(Scene, scene);
    QFETCH(QRect, expected);
    const QSize frame(380, 240);
    const QRect placed = FloatingPlacement::stand(scene, frame);
    QCOMPARE(placed, expected);
    QVERIFY(scene.screen.contains(placed));
    // No place on the screen covers less.
    const Cover chosen = FloatingPlacement::cover(scene, placed);
    for (int x = scene.screen.left(); x + frame.width() <= scene.screen.right() + 1; x += 4) {
        for (int y = scene.screen.top(); y + frame.height() <= scene.screen.bottom() + 1; y += 4) {
            const Cover other = FloatingPlacement::cover(scene, QRect(QPoint(x, y), frame));
            QVERIFY2(other.working >= chosen.working, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            if (other.working == chosen.working)
                QVERIFY2(!chosen.marker || other.marker, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            if (other.isClear() && other.leading == 0) {
                QVERIFY2(chosen.leading == 0 && chosen.outside <= other.outside,
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                QVERIFY2(chosen.outside < other.outside || !chosen.offMap || other.offMap,
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
    }
}

void TestFloatingPlacement::coverRanks_data()
{
    QTest::addColumn<Cover>("worse");
    QTest::addColumn<Cover>("better");
    const auto cover = [](qint64 working, bool marker, qint64 leading, bool offMap, qint64 rest,
                          qint64 outside = 0) {
        Cover c;
        c.working = working;
        c.marker = marker;
        c.leading = leading;
        c.offMap = offMap;
        c.outside = outside;
        c.rest = rest;
        return c;
    };
    QTest::newRow("working-over-everything") << cover(1, false, 0, false, 0) << cover(0, true, 100000, true, 100000);
    QTest::newRow("marker-over-the-titles") << cover(0, true, 0, false, 0) << cover(0, false, 100000, true, 100000);
    QTest::newRow("titles-over-the-map-place") << cover(0, false, 10, false, 0) << cover(0, false, 0, true, 5000);
    QTest::newRow("beside-the-map-over-the-rest") << cover(0, false, 0, true, 10) << cover(0, false, 0, false, 5000);
    QTest::newRow("beyond-the-main-window-over-beside-the-map")
        << cover(0, false, 0, false, 0, 10) << cover(0, false, 0, true, 5000, 0);
    QTest::newRow("rest-last") << cover(0, false, 0, false, 11) << cover(0, false, 0, false, 10);
}

void TestFloatingPlacement::coverRanks()
{
    QFETCH(Cover, worse);
    QFETCH(Cover, better);
    QVERIFY(better < worse);
    QVERIFY(!(worse < better));
    QVERIFY(!(worse == better));
}

namespace {

QRect global(const QWidget *widget, const QRect &rect)
{
    return rect.translated(widget->mapToGlobal(QPoint(0, 0)));
}

// A main window with a map in the middle, the crew tasks at the right (a
// table of three columns holding rows, a button under it) and a list at the
// left.
struct Console
{
    Console(int taskRows, int listRows)
    {
        window.setCentralWidget(new QWidget);
        window.resize(900, 600);
        tasks = new QDockWidget(QStringLiteral("Задачи"), &window);
        auto *content = new QWidget(tasks);
        auto *layout = new QVBoxLayout(content);
        table = new QTableWidget(taskRows, 3, content);
        table->horizontalHeader()->setMinimumSectionSize(10);
        for (int column = 0; column < 3; ++column)
            table->setColumnWidth(column, 100);
        layout->addWidget(table);
        remove = new QPushButton(QStringLiteral("Снять задачу"), content);
        layout->addWidget(remove);
        tasks->setWidget(content);
        window.addDockWidget(Qt::RightDockWidgetArea, tasks);
        list = new QDockWidget(QStringLiteral("Список"), &window);
        rows = new QListWidget(list);
        for (int row = 0; row < listRows; ++row)
            rows->addItem(QStringLiteral("Объект %1").arg(row));
        list->setWidget(rows);
        window.addDockWidget(Qt::LeftDockWidgetArea, list);
        window.show();
    }

    QMainWindow window;
    QDockWidget *tasks = nullptr;
    QTableWidget *table = nullptr;
    QPushButton *remove = nullptr;
    QDockWidget *list = nullptr;
    QListWidget *rows = nullptr;
};

bool covers(const QList<QRect> &parts, const QRect &rect)
{
    QRegion region;
    for (const QRect &part : parts)
        region += part;
    return (QRegion(rect) - region).isEmpty();
}

bool touches(const QList<QRect> &parts, const QRect &rect)
{
    return std::any_of(parts.begin(), parts.end(), [&](const QRect &part) { return part.intersects(rect); });
}

} // namespace

// What the operator reads first, in any window of the program: every dock's
// title, the first columns of a list with a header (up to LeadingWidth
// pixels), the leading part of a list without one; a list's parts only as
// far as it holds rows.
void TestFloatingPlacement::leadingParts()
{
    Console console(3, 40);
    QVERIFY(QTest::qWaitForWindowExposed(&console.window));
    QTableWidget *table = console.table;
    QListWidget *rows = console.rows;
    const QList<QRect> parts = ShownParts::leadingParts({&console.window}, console.window.centralWidget(), nullptr);
    // The docks' titles: above their content, across them.
    QVERIFY(parts.contains(global(console.tasks, QRect(0, 0, console.tasks->width(), console.tasks->widget()->y()))));
    QVERIFY(parts.contains(global(console.list, QRect(0, 0, console.list->width(), rows->y()))));
    // The table's first two columns (100 pixels each reach LeadingWidth),
    // its row numbers before them, down to its last row.
    const QHeaderView *header = table->horizontalHeader();
    const int edge = header->mapTo(table, QPoint(header->sectionViewportPosition(1) + 100, 0)).x();
    const int lastRow = table->viewport()->mapTo(table, table->visualRect(table->model()->index(2, 0)).bottomLeft()).y();
    QVERIFY(covers(parts, global(table, QRect(0, 0, edge, lastRow + 1))));
    QVERIFY(!touches(parts, global(table, QRect(0, lastRow + 1, edge, table->height() - lastRow - 1))));
    // The list's leading half, at least LeadingWidth pixels, over the rows that fill it.
    const int width = qMin(rows->width(), qMax(ShownParts::LeadingWidth, rows->width() / 2));
    QVERIFY(covers(parts, global(rows->viewport(), QRect(0, 0, width - rows->viewport()->x(), rows->viewport()->height()))));
    QVERIFY(!touches(parts, global(rows, QRect(width + 1, 0, rows->width() - width - 1, rows->height()))));
    // Nothing of the map area.
    for (const QRect &part : parts)
        QVERIFY(!part.intersects(global(console.window.centralWidget(), console.window.centralWidget()->rect())));
}

// What the operator acts on: the buttons, the rows of the lists in view
// with their headers, not the empty part of a list below its last row, of a
// widget list and of a QML list alike; the map area never.
void TestFloatingPlacement::workingParts()
{
    Console console(2, 0);
    console.table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile source(folder.filePath(QStringLiteral("List.qml")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("import QtQuick 2.0\nListView { model: 3; delegate: Rectangle { width: 100; height: 20 } }\n");
    source.close();
    auto *qml = new QQuickWidget(console.list);
    qml->setResizeMode(QQuickWidget::SizeRootObjectToView);
    qml->setSource(QUrl::fromLocalFile(source.fileName()));
    QVERIFY2(qml->rootObject(), qPrintable(qml->errors().isEmpty() ? QString() : qml->errors().first().toString()));
    console.list->setWidget(qml);
    QVERIFY(QTest::qWaitForWindowExposed(&console.window));
    QTRY_VERIFY(qml->height() > 100);

    const QList<QRect> parts = ShownParts::workingParts({&console.window}, console.window.centralWidget(), nullptr);
    QTableWidget *table = console.table;
    // The button; the table's header and two rows, not below them.
    QVERIFY(covers(parts, global(console.remove, console.remove->rect())));
    const int lastRow = table->viewport()->mapTo(table, table->visualRect(table->model()->index(1, 2)).bottomLeft()).y();
    QVERIFY(covers(parts, global(table->viewport(), QRect(0, 0, table->viewport()->width(), 1))));
    QVERIFY(covers(parts, global(table, QRect(0, lastRow, table->width() - 2, 1))));
    QVERIFY(!touches(parts, global(table, QRect(2, lastRow + 2, table->width() - 4, table->height() - lastRow - 4))));
    // The QML list's three rows of 20 pixels, not the rest of it.
    QVERIFY(covers(parts, global(qml, QRect(0, 0, qml->width(), 60))));
    QVERIFY(!touches(parts, global(qml, QRect(0, 60, qml->width(), qml->height() - 60))));
    // Nothing of the map area.
    QVERIFY(!touches(parts, global(console.window.centralWidget(), console.window.centralWidget()->rect())));
    // A window of the program other than the main window counts whole.
    QWidget other(&console.window, Qt::Tool);
    other.resize(200, 100);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QVERIFY(ShownParts::workingParts({&other}, console.window.centralWidget(), nullptr).contains(other.frameGeometry()));
}

void TestFloatingPlacement::clearRects_data()
{
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QList<QRect>>("obstacles");
    QTest::addColumn<QList<QRect>>("expected");
    const QRect map(0, 0, 800, 600);
    QTest::newRow("nothing-over-it") << map << QList<QRect>() << QList<QRect>{map};
    QTest::newRow("a-dock-at-the-bottom-right")
        << map << QList<QRect>{QRect(500, 300, 400, 400)} << QList<QRect>{QRect(0, 0, 500, 600), QRect(0, 0, 800, 300)};
    // The notices dock at the bottom right, the important notice's window
    // at the bottom left beside it: a wide strip above both, the room above
    // the window, a narrow strip between them.
    QTest::newRow("two-windows-at-the-bottom")
        << map << QList<QRect>{QRect(450, 250, 350, 350), QRect(0, 400, 380, 200)}
        << QList<QRect>{QRect(0, 0, 800, 250), QRect(0, 0, 450, 400), QRect(380, 0, 70, 600)};
    QTest::newRow("outside-it") << map << QList<QRect>{QRect(900, 0, 100, 100)} << QList<QRect>{map};
    QTest::newRow("covered-whole") << map << QList<QRect>{QRect(-10, -10, 900, 700)} << QList<QRect>();
}

// The parts of the map no window covers, where the map opens its pop-ups:
// the largest first, none inside another.
void TestFloatingPlacement::clearRects()
{
    QFETCH(QRect, bounds);
    QFETCH(QList<QRect>, obstacles);
    QFETCH(QList<QRect>, expected);
    QCOMPARE(FloatingPlacement::clearRects(bounds, obstacles), expected);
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
