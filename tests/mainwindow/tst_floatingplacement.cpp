#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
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
#include "widgets/hintlabel.h"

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
    void workingParts();
    void readParts();
    void clearRects_data();
    void clearRects();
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

// What the operator reads beside the map, where a toast that the map does
// not hold keeps off: what he acts on, a label's text, a dock's title and
// what draws itself; not the empty part of a list, a plain background, the
// toasts or the map.
void TestFloatingPlacement::readParts()
{
    Console console(2, 0);
    console.table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = console.tasks->widget();
    auto *caption = new QLabel(QStringLiteral("Плагин работает"), content);
    content->layout()->addWidget(caption);
    auto *background = new QWidget(content);
    background->setMinimumHeight(40);
    content->layout()->addWidget(background);
    // A toast over the window, as the hint layout puts it.
    auto *toast = new HintLabel(&console.window, QStringLiteral("Получено новое уведомление"), 0, 0, 200);
    toast->setGeometry(10, 300, 300, 30);
    toast->QLabel::show();
    QVERIFY(QTest::qWaitForWindowExposed(&console.window));
    QTRY_VERIFY(caption->isVisible() && background->height() >= 40);

    const QList<QRect> parts = ShownParts::readParts(&console.window, console.window.centralWidget());
    QTableWidget *table = console.table;
    const int lastRow = table->viewport()->mapTo(table, table->visualRect(table->model()->index(1, 2)).bottomLeft()).y();
    QVERIFY(covers(parts, global(console.remove, console.remove->rect())));
    QVERIFY(covers(parts, global(table, QRect(0, lastRow, table->width() - 2, 1))));
    QVERIFY(!touches(parts, global(table, QRect(2, lastRow + 2, table->width() - 4, table->height() - lastRow - 4))));
    QVERIFY(covers(parts, global(caption, caption->rect())));
    // The dock's title above its contents.
    QVERIFY(covers(parts, global(console.tasks, QRect(0, 0, console.tasks->width(), content->geometry().top()))));
    QVERIFY(!touches(parts, global(background, background->rect())));
    // The empty list left of the map, the toast and the map.
    QVERIFY(!touches(parts, global(console.rows->viewport(), console.rows->viewport()->rect())));
    QVERIFY(!touches(parts, global(toast, toast->rect())));
    QVERIFY(!touches(parts, global(console.window.centralWidget(), console.window.centralWidget()->rect())));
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
    // The notices dock at the bottom right, the infographic at the bottom
    // left beside it: a wide strip above both, the room above the
    // infographic, a narrow strip between them.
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


QTEST_MAIN(TestFloatingPlacement)
#include "tst_floatingplacement.moc"
