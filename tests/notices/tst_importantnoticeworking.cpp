#include <QAbstractButton>
#include <QDockWidget>
#include <QJsonObject>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QtTest>

#include "devicestab/devicestab.h"
#include "formchild.h"
#include "general/commondata.h"
#include "infographic/infographiccomponent.h"
#include "infographic/infographicwidget.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "noticehandlers.h"
#include "notices/importantnoticewindow.h"
#include "notices/noticemappopup.h"
#include "notices/noticescomponent.h"
#include "notices/noticeswidget.h"
#include "placementfixture.h"
#include "quiet.h"
#include "shell/floatingwindows.h"
#include "windowmanager.h"

using namespace PlacementSteps;

// The window "Важное уведомление" in the guard console under a window
// manager never stands over what the operator acts on while another place
// exists: as the crew tasks open and close, where the operator dragged it
// after a restart of the program, and whatever opens while it stands
// (the infographic, the notices dock, a notice's pop-up on the map); on a
// 1600x1000 screen in a framed 1280x720 window and maximized, and maximized
// on a 1280x720 screen.
class TestImportantNoticeWorking : public PlacementTest
{
    Q_OBJECT

private slots:
    void initTestCase() { initPlacement(); }
    void init() { initCase(); }
    void cleanup() { cleanupCase(); }
    void sizes_data();
    void clearOfTheAlarmsAsTheCrewTasksOpenAndClose_data() { sizes_data(); }
    void clearOfTheAlarmsAsTheCrewTasksOpenAndClose();
    void aDraggedPlaceOutlastsARestart_data() { sizes_data(); }
    void aDraggedPlaceOutlastsARestart();
    void whatOpensIsNeverUnderIt_data();
    void whatOpensIsNeverUnderIt();

private:
    // Why these windows stand over one another; empty when they do not.
    static QString overlap(const QWidget *window, const QWidget *other);
};

void TestImportantNoticeWorking::sizes_data()
{
    // A framed window of this size, else maximized on the screen (the test
    // runs on a 1600x1000 screen and on a 1280x720 one).
    QTest::addColumn<QSize>("framed");
    const QSize screen = QGuiApplication::primaryScreen()->size();
    if (screen.width() > 1280)
        QTest::newRow("1280x720-window") << QSize(1280, 720);
    QTest::newRow(qPrintable(QStringLiteral("%1x%2-maximized").arg(screen.width()).arg(screen.height()))) << QSize();
}

QString TestImportantNoticeWorking::overlap(const QWidget *window, const QWidget *other)
{
    if (!window->frameGeometry().intersects(other->frameGeometry()))
        return QString();
    return QStringLiteral("%1 at %2 over %3 at %4")
        .arg(window->objectName(), text(window->frameGeometry()), other->objectName(), text(other->frameGeometry()));
}

// Alarms over the map, the crew tasks opened (beside the alarms, narrowing
// the map): the window leaves every alarm row with its crew links and
// buttons, the crew tasks' rows and "Снять задачу" free, standing over the
// empty part of a list where the map has no room; the crew tasks closed:
// back over the map, clear of everything.
void TestImportantNoticeWorking::clearOfTheAlarmsAsTheCrewTasksOpenAndClose()
{
    QFETCH(QSize, framed);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    NoticesWidget *notices = openGuardConsole(4, framed);
    QVERIFY(notices);
    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);
    QTRY_VERIFY2_WITH_TIMEOUT(notClear(window).isEmpty(), qPrintable(notClear(window)), 5000);

    auto *crew = m_window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    QVERIFY2(crew, "the guard-crew plug-in is not loaded");
    for (int round = 1; round <= 2; ++round) {
        crew->show();
        QTRY_VERIFY_WITH_TIMEOUT(crew->isVisible(), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(notClear(window).isEmpty(), qPrintable(notClear(window)), 10000);
        Quiet::wait(Quiet::events);
        QVERIFY2(notClear(window).isEmpty(), qPrintable(notClear(window)));
        auto *remove = crew->findChild<QAbstractButton *>(QStringLiteral("guardCrewRemove"));
        if (remove)
            QVERIFY(!remove->rect().translated(remove->mapToGlobal(QPoint(0, 0))).intersects(window->frameGeometry()));
        shoot(name + QStringLiteral("-crew-tasks-open-%1").arg(round));

        crew->close();
        QTRY_VERIFY_WITH_TIMEOUT(!crew->isVisible(), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(notClear(window).isEmpty() && !window->isCompact(), qPrintable(notClear(window)),
                                  10000);
        shoot(name + QStringLiteral("-crew-tasks-closed-%1").arg(round));
    }
}

// The operator drags the window to the map's bottom left, acknowledges and
// closes the program; started again, the next notice opens the window at
// the same place (options.ini keeps it). Where that place would now cover
// what the operator acts on (a floating dock left there), it opens where the
// rule puts it, clear of it, and comes back to the operator's place once
// the dock has gone.
void TestImportantNoticeWorking::aDraggedPlaceOutlastsARestart()
{
    QFETCH(QSize, framed);
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    QVERIFY2(xdotool({QStringLiteral("version")}), "xdotool is not installed");
    NoticesWidget *notices = openGuardConsole(1, framed);
    QVERIFY(notices);
    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);
    const QRect map = globalRect(m_window->centralWidget());
    const QPoint to(map.left() + 16, map.bottom() - window->frameGeometry().height() - 16);
    QVERIFY(window->frameGeometry().topLeft() != to);
    QVERIFY(dragByTitleBar(window, to));
    const QRect dragged = window->frameGeometry();
    auto *acknowledge = window->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge"));
    QTRY_COMPARE_WITH_TIMEOUT(window->currentListed(), true, 5000);
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->isVisible(), false, 5000);

    for (const bool covered : {false, true}) {
        QVERIFY(restart(framed));
        notices = m_window->findChild<NoticesWidget *>();
        QVERIFY(notices);
        QTRY_VERIFY_WITH_TIMEOUT(notices->button()->isEnabled(), 10000);
        Quiet::wait(Quiet::events);
        QDockWidget *crew = nullptr;
        if (covered) {
            // The crew tasks, floating, left where the operator's place is.
            crew = m_window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
            QVERIFY2(crew, "the guard-crew plug-in is not loaded");
            crew->setFloating(true);
            crew->move(dragged.topLeft() + QPoint(30, 30));
            crew->show();
            QVERIFY(QTest::qWaitForWindowExposed(crew));
            Quiet::wait(Quiet::events);
        }
        window = popUpAlarm(notices);
        QVERIFY(window);
        // Its buttons at the height the operator left them: its left and bottom edges there.
        const auto atTheOperatorsPlace = [&] {
            const QRect frame = window->frameGeometry();
            return frame.left() == dragged.left() && frame.bottom() == dragged.bottom();
        };
        if (!covered) {
            QTRY_VERIFY2_WITH_TIMEOUT(atTheOperatorsPlace(), qPrintable(text(window->frameGeometry())), 5000);
            Quiet::wait(Quiet::events);
            QVERIFY2(atTheOperatorsPlace(), qPrintable(text(window->frameGeometry()) + QLatin1Char(' ') + text(dragged)));
            shoot(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral("-dragged-place-after-a-restart"));
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(overlap(window, crew).isEmpty(), qPrintable(overlap(window, crew)), 5000);
            Quiet::wait(Quiet::events);
            QVERIFY2(overlap(window, crew).isEmpty(), qPrintable(overlap(window, crew)));
            crew->close();
            QTRY_VERIFY2_WITH_TIMEOUT(atTheOperatorsPlace(), qPrintable(text(window->frameGeometry())), 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(window->currentListed(), true, 5000);
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge")),
                          Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window->isVisible(), false, 5000);
    }
}

// What the operator opens.
enum class Opening { Infographic, MapPopup, NoticesDockBesideTheCrewTasks };

void TestImportantNoticeWorking::whatOpensIsNeverUnderIt_data()
{
    QTest::addColumn<QSize>("framed");
    QTest::addColumn<int>("opening");
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString maximized = QStringLiteral("%1x%2-maximized-").arg(screen.width()).arg(screen.height());
    const bool wide = screen.width() > 1280;
    const QSize small = wide ? QSize(1280, 720) : QSize();
    const QString smallName = wide ? QStringLiteral("1280x720-window-") : maximized;
    QTest::newRow(qPrintable(smallName + QStringLiteral("infographic"))) << small << int(Opening::Infographic);
    QTest::newRow(qPrintable(smallName + QStringLiteral("map-popup"))) << small << int(Opening::MapPopup);
    QTest::newRow(qPrintable(smallName + QStringLiteral("notices-dock-beside-the-crew-tasks")))
        << small << int(Opening::NoticesDockBesideTheCrewTasks);
    if (wide) {
        QTest::newRow(qPrintable(maximized + QStringLiteral("infographic"))) << QSize() << int(Opening::Infographic);
        QTest::newRow(qPrintable(maximized + QStringLiteral("map-popup"))) << QSize() << int(Opening::MapPopup);
    }
}

// While the window stands, what the operator opens is never left under it:
// the infographic (beside it over the map, else at its own place with the
// window making way), a notice's pop-up on the map ("на карте": in the part
// of the map the windows leave clear, the notices dock open), the notices
// dock with the crew tasks open (off the selected object's marker and the
// information card's rows); the window covers nothing the operator acts on
// where it can.
void TestImportantNoticeWorking::whatOpensIsNeverUnderIt()
{
    QFETCH(QSize, framed);
    QFETCH(int, opening);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    WindowManager manager;
    QVERIFY2(manager.started(), "openbox did not come up");
    NoticesWidget *notices = openGuardConsole(2, framed);
    QVERIFY(notices);
    ImportantNoticeWindow *window = popUpAlarm(notices);
    QVERIFY(window);
    FloatingWindows *floating = m_window->findChild<FloatingWindows *>();
    QVERIFY(floating);
    const QRect screen = m_window->screen()->availableGeometry();

    switch (Opening(opening)) {
    case Opening::Infographic: {
        m_window->monitoringWidget()->tabWidget()->setCurrentIndex(0);
        formChild<QAbstractButton>(m_window->monitoringWidget()->devicesTab()->widget(), "btnCharts")->click();
        InfographicWidget *infographic = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((infographic = m_window->findChild<InfographicComponent *>()->infographic()), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(infographic));
        QTRY_VERIFY2_WITH_TIMEOUT(overlap(window, infographic).isEmpty(), qPrintable(overlap(window, infographic)),
                                  5000);
        Quiet::wait(Quiet::events);
        QVERIFY2(overlap(window, infographic).isEmpty(), qPrintable(overlap(window, infographic)));
        QVERIFY(screen.contains(infographic->frameGeometry()));
        break;
    }
    case Opening::MapPopup: {
        notices->button()->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(notices->isVisible(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(notices));
        Quiet::wait(Quiet::events);
        // "на карте" of a notice from the selected object's place.
        const DemoObject &object = m_app->server.account().objects.value(m_window->commonData()->idDev);
        const QJsonObject notice{
            {QStringLiteral("title"), QStringLiteral("Тревога")},
            {QStringLiteral("message"), QStringLiteral("Нажата тревожная кнопка")},
            {QStringLiteral("timeString"), QStringLiteral("12:00 17.12.26")},
            {QStringLiteral("senderData"), QStringLiteral(R"({"name":"Проверка","lon":"%1","lat":"%2"})")
                                               .arg(object.state.lon, 0, 'f', 6)
                                               .arg(object.state.lat, 0, 'f', 6)}};
        m_window->findChild<NoticesComponent *>()->mapPopup()->show(notice);
        QTRY_VERIFY_WITH_TIMEOUT(floating->mapPopup().isValid(), 10000);
        const QRect map = globalRect(m_window->centralWidget());
        const auto where = [&] {
            return QStringLiteral("pop-up %1, window %2, notices %3, map %4")
                .arg(text(floating->mapPopup()), text(window->frameGeometry()), text(notices->frameGeometry()),
                     text(map));
        };
        // Whole in the map, under none of the program's windows.
        const auto clear = [&] {
            const QRect popup = floating->mapPopup();
            return popup.isValid() && map.contains(popup) && !popup.intersects(window->frameGeometry())
                && !popup.intersects(notices->frameGeometry());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(clear(), qPrintable(where()), 10000);
        Quiet::wait(Quiet::events);
        QVERIFY2(clear(), qPrintable(where()));
        break;
    }
    case Opening::NoticesDockBesideTheCrewTasks: {
        auto *crew = m_window->findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
        QVERIFY2(crew, "the guard-crew plug-in is not loaded");
        crew->show();
        QTRY_VERIFY2_WITH_TIMEOUT(notClear(window).isEmpty(), qPrintable(notClear(window)), 10000);
        notices->button()->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(notices->isVisible(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(notices));
        // The dock off the marker and what the operator acts on in the main
        // window, or at its own place; the window never over it.
        QTRY_VERIFY2_WITH_TIMEOUT(overlap(window, notices).isEmpty(), qPrintable(overlap(window, notices)), 5000);
        Quiet::wait(Quiet::events);
        QVERIFY2(overlap(window, notices).isEmpty(), qPrintable(overlap(window, notices)));
        QVERIFY(screen.contains(notices->frameGeometry()));
        break;
    }
    }
    // The window itself covers nothing the operator acts on (what opened
    // included), else it has taken its compact form (a large infographic
    // over a 1600x1000 map leaves no place free).
    QTRY_VERIFY2_WITH_TIMEOUT(notClear(window).isEmpty() || window->isCompact(), qPrintable(notClear(window)), 5000);
    QVERIFY(window->isVisible());
    shoot(name);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestImportantNoticeWorking>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_importantnoticeworking.moc"
