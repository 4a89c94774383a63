#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>

#include "largestsize.h"
#include "mainwindow/dockminimumfollower.h"
#include "mainwindow/windowscreenfit.h"

namespace {

// A main window put together as the program's: its minimum kept to the
// screen, its docks' risen minimums handed to its layout.
class FitWindow : public QMainWindow
{
public:
    FitWindow()
    {
        m_fit = new WindowScreenFit(this);
        new DockMinimumFollower(this);
        setCentralWidget(new QLabel(QStringLiteral("Карта")));
        statusBar()->showMessage(QStringLiteral("Связь установлена"));
    }

    WindowScreenFit *fit() const { return m_fit; }

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QMainWindow::event(event);
        m_fit->afterEvent(event);
        return handled;
    }

private:
    WindowScreenFit *m_fit;
};

QDockWidget *dockWithContents(const QString &title, const QSize &least, QWidget *parent)
{
    auto *dock = new QDockWidget(title, parent);
    dock->setObjectName(title);
    auto *contents = new QLabel(title);
    contents->setMinimumSize(least);
    dock->setWidget(contents);
    return dock;
}

QString text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// The main window keeps to its screen whatever its docks ask for, and a dock
// whose least height rises takes the room from the docks beside it, never
// from what stands below it.
class TestWindowFit : public QObject
{
    Q_OBJECT

private slots:
    void minimumKeepsToTheScreen_data();
    void minimumKeepsToTheScreen();
    void risenMinimumTakesRoomFromNeighbours_data();
    void risenMinimumTakesRoomFromNeighbours();
};

void TestWindowFit::minimumKeepsToTheScreen_data()
{
    QTest::addColumn<QSize>("least");
    QTest::newRow("fits-the-screen") << QSize(200, 300);
    QTest::newRow("taller-than-the-screen") << QSize(200, 900);
    QTest::newRow("wider-than-the-screen") << QSize(1200, 200);
    QTest::newRow("larger-both-ways") << QSize(1200, 900);
}

// A dock asks for more than the screen holds: the window's minimum is what
// the docks ask for, never more than the screen; the window never grows
// past the screen, not for a moment, and says by how much it falls short.
void TestWindowFit::minimumKeepsToTheScreen()
{
    QFETCH(QSize, least);
    FitWindow window;
    window.resize(640, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The screen less the frame.
    const QSize room = window.screen()->availableGeometry().size() - (window.frameGeometry().size() - window.size());
    QCOMPARE(window.fit()->room(), room);

    LargestSize largest(&window);
    window.addDockWidget(Qt::LeftDockWidgetArea, dockWithContents(QStringLiteral("Высокий"), least, &window));
    const auto asked = [&] { return window.layout()->totalMinimumSize(); };
    QTRY_VERIFY_WITH_TIMEOUT(asked().width() >= least.width() && asked().height() >= least.height(), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(window.minimumSize(), asked().boundedTo(room), 2000);
    QCOMPARE(window.fit()->shortfall(), (asked() - room).expandedTo(QSize(0, 0)));
    // Grown as far as the docks need and the screen allows, no further.
    QTRY_COMPARE_WITH_TIMEOUT(window.size(), QSize(640, 400).expandedTo(asked().boundedTo(room)), 2000);
    QVERIFY2(largest.size.width() <= room.width() && largest.size.height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2").arg(largest.size.width()).arg(largest.size.height())));
}

void TestWindowFit::risenMinimumTakesRoomFromNeighbours_data()
{
    QTest::addColumn<Qt::DockWidgetArea>("area");
    QTest::addColumn<QSizePolicy::Policy>("policy");
    // The object card: no taller than it asks, as its form says.
    QTest::newRow("side-column-maximum-policy") << Qt::LeftDockWidgetArea << QSizePolicy::Maximum;
    QTest::newRow("side-column-preferred-policy") << Qt::LeftDockWidgetArea << QSizePolicy::Preferred;
    // A dock over the map (the alarms): the map gives the room.
    QTest::newRow("over-the-map") << Qt::TopDockWidgetArea << QSizePolicy::Preferred;
}

// Two docks stacked in a column above a bar across the window's foot (the
// important notice's band): the lower dock's least height rises past its
// height (the object card's gallery tab). It takes the room from the dock
// above it (or the map), down to that one's least height; nothing reaches
// into the bar or another's room.
void TestWindowFit::risenMinimumTakesRoomFromNeighbours()
{
    QFETCH(Qt::DockWidgetArea, area);
    QFETCH(QSizePolicy::Policy, policy);
    FitWindow window;
    window.setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    window.setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    window.centralWidget()->setMinimumHeight(150);
    auto *bar = new QToolBar(&window);
    bar->addWidget(new QLabel(QStringLiteral("Важное уведомление")));
    bar->setFixedHeight(77);
    window.addToolBar(Qt::BottomToolBarArea, bar);
    QDockWidget *upper = nullptr;
    if (area == Qt::LeftDockWidgetArea) {
        upper = new QDockWidget(QStringLiteral("Мониторинг"), &window);
        auto *scroll = new QScrollArea;
        auto *page = new QLabel(QStringLiteral("Объекты"));
        page->setMinimumSize(400, 300);
        scroll->setWidget(page);
        upper->setWidget(scroll);
        window.addDockWidget(area, upper);
    }
    QDockWidget *lower = dockWithContents(QStringLiteral("Информация"), QSize(280, 60), &window);
    lower->setSizePolicy(QSizePolicy::Preferred, policy);
    lower->setMinimumHeight(130);
    window.addDockWidget(area, lower);
    window.resize(1280, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(lower->height() < 250, 2000);

    lower->setMinimumHeight(250);
    const auto placed = [&] {
        QStringList why;
        const QRect own = lower->geometry();
        if (own.height() != 250)
            why << QStringLiteral("its height %1").arg(own.height());
        if (own.bottom() >= bar->y())
            why << QStringLiteral("%1 into the bar at %2").arg(text(own)).arg(bar->y());
        if (upper && upper->geometry().intersects(own))
            why << QStringLiteral("%1 over the dock above %2").arg(text(own), text(upper->geometry()));
        if (window.centralWidget()->geometry().intersects(own))
            why << QStringLiteral("%1 over the map %2").arg(text(own), text(window.centralWidget()->geometry()));
        return why.join(QStringLiteral("; "));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(placed().isEmpty(), qPrintable(placed()), 2000);
    QCOMPARE(window.size(), QSize(1280, 560));
    if (upper)
        QVERIFY(upper->height() >= upper->minimumSizeHint().height());
}

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
