#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>

#include "../alarms/guardconsole.h"
#include "alarmhandlers.h"
#include "alarms/alarmswidget.h"
#include "charts/chartscomponent.h"
#include "charts/plotterdockwidget.h"
#include "devicestab/devicestab.h"
#include "events/eventscomponent.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "footbandfixture.h"
#include "formchild.h"
#include "infographic/infographiccomponent.h"
#include "infographic/infographicwidget.h"
#include "mainwindow/mainwindow.h"
#include "monitoringsteps.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "noticehandlers.h"
#include "notices/importantnoticeband.h"
#include "notices/noticeswidget.h"
#include "quickitems.h"
#include "quiet.h"
#include "shell/footband.h"
#include "shell/presssettle.h"
#include "windowmanager.h"

using namespace FootBandSteps;

namespace {

// The alarm rows of the dock, from the top down.
QList<QQuickItem *> alarmRows(QQuickWidget *view)
{
    QList<QQuickItem *> rows = QuickItems::find(view->rootObject(), QStringLiteral("alarmRow"));
    std::sort(rows.begin(), rows.end(),
              [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
    return rows;
}

} // namespace

// The important notice's band at the foot of the real main window against
// the demo server, under a window manager (openbox on Xvfb), maximized on a
// 1600x1000 screen (and, registered once more, on a 1280x720 one): in the guard
// console as each dock opens and closes, through a restart of the server
// and of the program, with "Отбой тревоги" open, and in the ordinary console
// while the operator types into the quick search. In each the band stands
// directly above the status bar across the window's whole width, no window
// of the program stands over it and it covers no dock, list row or control;
// it and its buttons stand at the same place from the first notice to the
// tenth, at one height.
class TestImportantNoticeFoot : public FootBandFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void guardConsoleAsEachDockOpensAndCloses();
    void frontOutlastsRestartsWithThePointerAtTheCentre();
    void aPressInItsFirstSecondIsAnswered();
    void alarmReportOpenWhileNoticesArrive();
    void typingIntoTheQuickSearchAsNoticesArrive();

private:
    // The band has come where the strip at the window's foot said: from
    // here on it and its buttons stand there.
    bool standsFrom(const QRect &strip);
    // Why the band is not clear in this state once the window has laid it
    // out, or has moved since it came; empty when it is clear and has not.
    QString clear(const QString &state);
    // The next notice of the storm, every third one with a long text.
    int next();
    // The pointer rests on the "Отбой тревоги" of an alarm row wholly in
    // sight, which a press now takes; what was aimed at, when not.
    bool pointAtACancelButton(QQuickWidget *view, QString *aimed);

    std::unique_ptr<WindowManager> m_manager;
    BandMarks m_stood;
    std::unique_ptr<BandMoves> m_moves;
    int m_published = 0;
};

void TestImportantNoticeFoot::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(xdotool({QStringLiteral("version")}), "xdotool is not installed");
    initFixture();
}

void TestImportantNoticeFoot::init()
{
    m_manager = std::make_unique<WindowManager>();
    QVERIFY2(m_manager->started(), "openbox did not come up");
    initCase();
}

void TestImportantNoticeFoot::cleanup()
{
    m_moves.reset();
    m_stood = BandMarks();
    m_published = 0;
    cleanupCase();
    m_manager.reset();
}

bool TestImportantNoticeFoot::standsFrom(const QRect &strip)
{
    if (!QTest::qWaitFor([&] { return laidOut(strip); }, 10000)) {
        qWarning().noquote() << "[TestImportantNoticeFoot] The band stands at" << describe(marks())
                             << "not where the strip was:" << text(strip);
        return false;
    }
    m_stood = marks();
    m_moves = std::make_unique<BandMoves>(band(), m_stood);
    return true;
}

QString TestImportantNoticeFoot::clear(const QString &state)
{
    const auto why = [this] {
        QStringList reasons;
        const QString covered = notClear();
        if (!covered.isEmpty())
            reasons << covered;
        if (marks() != m_stood)
            reasons << QStringLiteral("stands at %1, came at %2").arg(describe(marks()), describe(m_stood));
        if (m_moves && !m_moves->moves.isEmpty())
            reasons << QStringLiteral("moved: ") + m_moves->moves.join(QStringLiteral("; "));
        return reasons.join(QStringLiteral("; "));
    };
    // The window lays out what opened or closed; then nothing changes.
    static_cast<void>(QTest::qWaitFor([&] { return why().isEmpty(); }, 10000));
    Quiet::wait(Quiet::events);
    const QString reasons = why();
    return reasons.isEmpty() ? QString() : state + QStringLiteral(": ") + reasons;
}

int TestImportantNoticeFoot::next()
{
    ++m_published;
    return publish(alarm(QStringLiteral("Сотрудник %1: нажата тревожная кнопка").arg(m_published),
                         m_published % 3 == 0));
}

bool TestImportantNoticeFoot::pointAtACancelButton(QQuickWidget *view, QString *aimed)
{
    QQuickItem *cancel = nullptr;
    QPoint centre;
    for (QQuickItem *row : alarmRows(view)) {
        for (QQuickItem *button : QuickItems::findShown(row, QStringLiteral("btnCancel"))) {
            const QPoint at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
            if (!cancel && view->rect().adjusted(0, 0, 0, -button->height() / 2).contains(at)) {
                cancel = button;
                centre = view->mapToGlobal(at);
            }
        }
    }
    *aimed = QStringLiteral("the list at %1, the pointer at %2,%3, aimed at %4,%5")
                 .arg(text(globalRect(view)))
                 .arg(QCursor::pos().x())
                 .arg(QCursor::pos().y())
                 .arg(centre.x())
                 .arg(centre.y());
    if (!cancel)
        return false;
    // The rows may still have moved before the pointer came over the list.
    if (QCursor::pos() != centre) {
        movePointer(centre);
        return false;
    }
    return GuardConsole::pressTakes(view, cancel);
}

// The guard console, each dock opened and closed in turn while the notices
// of a storm come, one with each: the monitoring dock's pages (the events
// of a day, the reports), the charts, the alarms with their rows, the crew
// tasks, the notices dock, the infographic, the alarms ended one by one
// through "Отбой тревоги". The band stays clear at its place throughout.
void TestImportantNoticeFoot::guardConsoleAsEachDockOpensAndCloses()
{
    QVERIFY(openConsole(true, 0));
    const QRect strip = foot()->strip();
    QVERIFY(strip.isValid());
    QCOMPARE(band()->isVisible(), false);

    QVERIFY(next());
    QVERIFY(standsFrom(strip));
    // One height for every notice, a small part of even a small screen.
    QVERIFY2(m_stood.band.height() <= 100, qPrintable(describe(m_stood)));
    QString why = clear(QStringLiteral("the first notice"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    shoot(QStringLiteral("guard-first-notice"));

    // The events of a day of a moving object.
    const DemoObject *moving = m_app->firstObject(true);
    QVERIFY(moving);
    QVERIFY(MonitoringSteps::selectObject(m_window.get(), moving->idDev));
    QTabWidget *pages = m_window->monitoringWidget()->tabWidget();
    QTRY_VERIFY_WITH_TIMEOUT(pages->isTabEnabled(1), 5000);
    pages->setCurrentIndex(1);
    EventsTab *events = m_window->findChild<EventsComponent *>()->eventsTab();
    const QDate today = QDate::currentDate();
    formChild<QCheckBox>(events->widget(), "btnTimeInterval")->setChecked(true);
    formChild<QDateTimeEdit>(events->widget(), "deEventsEnd")->setDateTime(QDateTime(today, QTime(23, 59)));
    formChild<QDateTimeEdit>(events->widget(), "deEventsStart")->setDateTime(QDateTime(today.addDays(-1), QTime(0, 0)));
    QSignalSpy updated(events->eventsList().data(), &EventsList::updated);
    formChild<QPushButton>(events->widget(), "btnGetEvents")->click();
    QVERIFY(updated.wait(15000));
    why = clear(QStringLiteral("the events page"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(next());

    // The charts under the map.
    auto *charts = formChild<QPushButton>(events->widget(), "btnCharts");
    charts->setChecked(true);
    PlotterDockWidget *plots = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((plots = m_window->findChild<ChartsComponent *>()->dock()) && plots->isVisible(), 15000);
    why = clear(QStringLiteral("the charts open"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(next());
    charts->setChecked(false);
    QTRY_VERIFY_WITH_TIMEOUT(!plots->isVisible(), 5000);
    why = clear(QStringLiteral("the charts closed"));
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // The reports page with a template chosen (its form down to "Создать
    // отчет"), then the objects page again.
    QVERIFY(MonitoringSteps::openReportsWith(m_window.get(), QStringLiteral("std_trips_parkings.conf")));
    why = clear(QStringLiteral("the reports page"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    shoot(QStringLiteral("guard-reports-page"));
    QVERIFY(next());
    pages->setCurrentIndex(0);
    why = clear(QStringLiteral("the objects page"));
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // Alarms on four objects: their dock over the map, a row each.
    const QList<int> alarmed = m_app->server.account().objects.keys().mid(0, 4);
    for (int idDev : alarmed)
        QVERIFY(AlarmHandlers::raiseAlarm(m_app->server, idDev));
    QTRY_VERIFY_WITH_TIMEOUT(alarms() && alarms()->isVisible(), 15000);
    auto *alarmsView = qobject_cast<QQuickWidget *>(alarms()->widget());
    QVERIFY(alarmsView);
    QTRY_COMPARE_WITH_TIMEOUT(alarmRows(alarmsView).size(), alarmed.size(), 15000);
    why = clear(QStringLiteral("the alarms open"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(next());

    // The crew tasks beside them.
    QDockWidget *crew = crewTasks();
    QVERIFY2(crew, "the guard-crew plug-in is not loaded");
    crew->show();
    QTRY_VERIFY_WITH_TIMEOUT(crew->isVisible(), 5000);
    why = clear(QStringLiteral("the crew tasks open"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(next());
    why = clear(QStringLiteral("the crew tasks open, a notice more"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    shoot(QStringLiteral("guard-crew-tasks-open"));
    crew->close();
    QTRY_VERIFY_WITH_TIMEOUT(!crew->isVisible(), 5000);
    why = clear(QStringLiteral("the crew tasks closed"));
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // The notices dock over the map.
    NoticesWidget *list = notices();
    list->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(list));
    why = clear(QStringLiteral("the notices dock open"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(next());
    list->button()->setChecked(false);
    QTRY_VERIFY_WITH_TIMEOUT(!list->isVisible(), 5000);
    why = clear(QStringLiteral("the notices dock closed"));
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // The infographic over the map.
    formChild<QAbstractButton>(m_window->monitoringWidget()->devicesTab()->widget(), "btnCharts")->click();
    InfographicWidget *infographic = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((infographic = m_window->findChild<InfographicComponent *>()->infographic()), 5000);
    QVERIFY(QTest::qWaitForWindowExposed(infographic));
    why = clear(QStringLiteral("the infographic open"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(next());
    infographic->close();
    QTRY_VERIFY_WITH_TIMEOUT(!infographic->isVisible(), 5000);
    why = clear(QStringLiteral("the infographic closed"));
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // The alarms ended one by one through "Отбой тревоги", clicked as the
    // operator does (the pointer over the list holds its rows where they
    // stand); their dock goes with the last.
    QQuickItem *refused = QuickItems::find(alarmsView->rootObject(), QStringLiteral("pressRefused")).value(0);
    QVERIFY(refused);
    const auto opened = [this] { return alarms()->dialog() && alarms()->dialog()->isVisible(); };
    for (int left = alarmed.size(); left > 0; --left) {
        // Rows that moved just before the press refuse it and say so: the
        // operator presses again.
        for (int press = 1; press <= 3 && !opened(); ++press) {
            QString aimed;
            QTRY_VERIFY2_WITH_TIMEOUT(pointAtACancelButton(alarmsView, &aimed), qPrintable(aimed), 10000);
            refused->setVisible(false);
            QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
            QTRY_VERIFY2_WITH_TIMEOUT(opened() || refused->isVisible(), qPrintable(aimed), 5000);
        }
        QVERIFY(opened());
        QDialog *dialog = alarms()->dialog();
        why = clear(QStringLiteral("\"Отбой тревоги\" open"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        dialog->findChild<QCheckBox *>(QStringLiteral("chBoxReport"))->setChecked(false);
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok)->click();
        if (left > 1)
            QTRY_COMPARE_WITH_TIMEOUT(alarmRows(alarmsView).size(), left - 1, 10000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!alarms(), 15000);
    why = clear(QStringLiteral("the alarms ended"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(next());

    // The tenth: the first still in front, the buttons where they were.
    QVERIFY(next());
    QCOMPARE(m_published, 10);
    QCOMPARE(band()->heldIds().size(), 10);
    QCOMPARE(band()->waitingCount(), 9);
    why = clear(QStringLiteral("the tenth notice"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(marks(), m_stood);
}

// The guard console, the pointer resting at the screen's centre, three
// alarms of one minute waiting in the band, the first to come in front. The
// monitoring server restarts (keeping its notices), then the program: the
// same one is in front, the others wait, and the band stands clear at the
// same place with its buttons, the alarms listed again around it.
void TestImportantNoticeFoot::frontOutlastsRestartsWithThePointerAtTheCentre()
{
    const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
    QVERIFY(openConsole(true, 3, centre));
    const QRect strip = foot()->strip();
    QVERIFY(strip.isValid());

    const quint32 minute = quint32(QDateTime::currentSecsSinceEpoch() - 60);
    QList<int> ids;
    for (const QString &title : {QStringLiteral("Сотрудник 10: нажата тревожная кнопка"),
                                 QStringLiteral("УАЗ Е843РУ16: нажата тревожная кнопка"),
                                 QStringLiteral("ГАЗель С572ЕН16: нажата тревожная кнопка")}) {
        PBNotice notice = alarm(title, ids.size() == 1);
        notice.set_time(minute);
        ids << publish(notice);
        QVERIFY(ids.last());
        if (ids.size() == 1)
            QVERIFY(standsFrom(strip));
    }
    QCOMPARE(band()->heldIds(), ids);
    QCOMPARE(band()->currentId(), ids.first());
    QString why = clear(QStringLiteral("three waiting"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(QCursor::pos(), centre);
    shoot(QStringLiteral("guard-three-waiting"));

    QVERIFY(restartServer());
    const auto listedAgain = [this] {
        auto *view = alarms() ? qobject_cast<QQuickWidget *>(alarms()->widget()) : nullptr;
        return view && alarms()->isVisible() && alarmRows(view).size() == 3;
    };
    QTRY_VERIFY_WITH_TIMEOUT(listedAgain(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(band()->heldIds(), ids, 10000);
    QCOMPARE(band()->currentId(), ids.first());
    why = clear(QStringLiteral("after a restart of the server"));
    QVERIFY2(why.isEmpty(), qPrintable(why));

    m_moves.reset();
    QVERIFY(restart());
    QCOMPARE(QCursor::pos(), centre);
    // The same cache file again, not a copy beside it (the files say which).
    QTRY_VERIFY2_WITH_TIMEOUT(band() && band()->heldIds() == ids, qPrintable(cacheFiles()), 30000);
    QCOMPARE(band()->currentId(), ids.first());
    QCOMPARE(band()->waitingCount(), ids.size() - 1);
    QTRY_VERIFY_WITH_TIMEOUT(listedAgain(), 20000);
    // Where it stood before, with its buttons.
    QVERIFY(standsFrom(strip));
    QCOMPARE(m_stood, marksOf(band()));
    why = clear(QStringLiteral("after a restart of the program"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    shoot(QStringLiteral("guard-three-waiting-after-a-restart"));
}

// The operator clicks "Подтвердить" as the band comes: the press is not
// taken (the notice had not been on screen for a second) and the band says
// so, moving nothing; once the notice has settled a click takes it and the
// band goes. The band reads the program's clock through PressSettle; here
// the test holds that clock, so that the first click comes within the first
// second however busy the machine is.
void TestImportantNoticeFoot::aPressInItsFirstSecondIsAnswered()
{
    QVERIFY(openConsole(true, 1));
    const QRect strip = foot()->strip();
    qint64 now = PressSettle::now();
    PressSettle::setClockForTest([&now] { return now; });
    ImportantNoticeBand *band = this->band();
    const int id = publish(alarm(QStringLiteral("Сотрудник 42: нажата тревожная кнопка")));
    QVERIFY(id);
    QVERIFY(standsFrom(strip));
    auto *acknowledge = band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge"));
    QWidget *line = band->findChild<QWidget *>(QStringLiteral("importantNoticeAcknowledgeSettle"));
    QWidget *refusal = band->findChild<QWidget *>(QStringLiteral("importantNoticeRefusal"));
    QVERIFY(acknowledge && line && refusal);
    QCOMPARE(acknowledge->isEnabled(), true);
    QCOMPARE(line->property("settling").toBool(), true);
    QSignalSpy acknowledged(band, &ImportantNoticeBand::acknowledged);

    QVERIFY(click(acknowledge));
    QTRY_COMPARE_WITH_TIMEOUT(band->notTakenText(), QStringLiteral("Окно только что открылось: нажмите ещё раз."),
                              5000);
    QVERIFY(refusal->isVisible());
    QCOMPARE(acknowledged.size(), 0);
    QCOMPARE(band->currentId(), id);
    // The answer stands on the band; nothing of it moved.
    QVERIFY2(globalRect(band).contains(globalRect(refusal)),
             qPrintable(text(globalRect(refusal)) + QLatin1Char(' ') + text(globalRect(band))));
    QString why = clear(QStringLiteral("a press answered"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    if (!qEnvironmentVariableIsEmpty("QUILLMAR_SCREENS_DIR")) {
        QTest::qWait(200); // painted on the screen for the picture
        shoot(QStringLiteral("guard-first-second-press-answered"));
    }

    // The notice has been on screen for a second: the line goes, a click takes it.
    now += PressSettle::SettleMs;
    band->updateButtons();
    QTRY_COMPARE_WITH_TIMEOUT(line->property("settling").toBool(), false, 5000);
    QVERIFY(click(acknowledge));
    QTRY_COMPARE_WITH_TIMEOUT(acknowledged.size(), 1, 5000);
    QCOMPARE(acknowledged.first().first().value<NoticeVersions>().size(), 1);
    QCOMPARE(acknowledged.first().first().value<NoticeVersions>().first().id, id);
    // Nothing waits: the band goes, and the docks and the map take its room.
    m_moves.reset();
    QTRY_COMPARE_WITH_TIMEOUT(foot()->isShown(), false, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(globalRect(m_window->centralWidget()).bottom() >= strip.bottom(), 5000);
}

// "Отбой тревоги" opened on an alarm row before any notice: it stands clear
// of the strip where the band comes. Ten notices arrive while it is open:
// the band shows them at its place, in sight, the dialog over none of it and
// where it stood.
void TestImportantNoticeFoot::alarmReportOpenWhileNoticesArrive()
{
    QVERIFY(openConsole(true, 2));
    const QRect strip = foot()->strip();
    QCOMPARE(band()->isVisible(), false);
    AlarmsWidget *dock = alarms();
    auto *view = qobject_cast<QQuickWidget *>(dock->widget());
    QVERIFY(view);
    const QList<QQuickItem *> cancel = QuickItems::find(alarmRows(view).first(), QStringLiteral("btnCancel"));
    QVERIFY(!cancel.isEmpty());
    GuardConsole::click(view, cancel.first());
    QTRY_VERIFY_WITH_TIMEOUT(dock->dialog() && dock->dialog()->isVisible(), 5000);
    QDialog *dialog = dock->dialog();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const auto where = [&] {
        return QStringLiteral("the dialog at %1, the strip %2").arg(text(dialog->frameGeometry()), text(strip));
    };
    // The screen has room for it above the strip.
    QVERIFY2(dialog->frameGeometry().height() < strip.top() - m_window->screen()->availableGeometry().top(),
             qPrintable(where()));
    QTRY_VERIFY2_WITH_TIMEOUT(!dialog->frameGeometry().intersects(strip), qPrintable(where()), 5000);
    Quiet::wait(Quiet::events);
    const QRect stood = dialog->frameGeometry();
    QVERIFY2(!stood.intersects(strip), qPrintable(where()));

    for (int count = 1; count <= 10; ++count) {
        QVERIFY(next());
        if (count == 1)
            QVERIFY(standsFrom(strip));
        const QString why = clear(QStringLiteral("notice %1 with the dialog open").arg(count));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(dialog->isVisible(), true);
        QCOMPARE(dialog->frameGeometry(), stood);
        if (count == 1)
            shoot(QStringLiteral("guard-alarm-report-open"));
    }
    QCOMPARE(band()->heldIds().size(), 10);
    QCOMPARE(marks(), m_stood);
    dialog->reject();
}

// The ordinary console: the operator clicks into "Быстрый поиск" and types
// an object's name and number, keys through the X server (Latin letters: the
// stand-in for a keyboard types others by remapping keys, which a reader may
// see late); a notice arrives with every
// second character, the first of them with the band. Every key lands in the
// field, the keyboard never leaves it, and the band stands clear at its place.
void TestImportantNoticeFoot::typingIntoTheQuickSearchAsNoticesArrive()
{
    QVERIFY(openConsole(false, 0));
    const QRect strip = foot()->strip();
    QCOMPARE(band()->isVisible(), false);
    auto *search = m_window->monitoringWidget()->devicesTab()->widget()->findChild<QLineEdit *>(
        QStringLiteral("searchEdit"));
    QVERIFY(search);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QVERIFY(click(search));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(search), 5000);

    QStringList focusMoves;
    QObject context;
    connect(qApp, &QApplication::focusChanged, &context, [&](QWidget *from, QWidget *to) {
        focusMoves << QStringLiteral("%1 -> %2").arg(describe(from), describe(to));
    });
    connect(qApp, &QGuiApplication::focusWindowChanged, &context, [&](QWindow *window) {
        focusMoves << QStringLiteral("the window %1").arg(window ? window->objectName() : QStringLiteral("none"));
    });
    const QString typed = QStringLiteral("Gazel C572EN16 sotrudnik 10");
    DemoNotices *store = DemoNotices::of(m_app->server);
    QList<int> ids;
    connect(search, &QLineEdit::textChanged, &context, [&](const QString &now) {
        if (ids.size() < 10 && now.size() >= 2 * (ids.size() + 1))
            ids << store->publish(alarm(QStringLiteral("Сотрудник %1: нажата тревожная кнопка").arg(ids.size() + 1),
                                        ids.size() % 3 == 2),
                                  0);
    });
    QProcess typing;
    typing.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
                                             QStringLiteral("--"), typed});
    QVERIFY(typing.waitForStarted(5000));
    // The first notice of the storm comes while the operator types.
    QVERIFY(standsFrom(strip));
    // What came first is in front (the first two may come together: the
    // newer of them then) and stays there.
    const int front = band()->currentId();
    QVERIFY2(typing.state() == QProcess::Running, "the typing ended before the band came");
    QTRY_COMPARE_WITH_TIMEOUT(typing.state(), QProcess::NotRunning, 60000);
    QCOMPARE(typing.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(search->text(), typed, 10000);
    QCOMPARE(ids.size(), 10);
    QTRY_COMPARE_WITH_TIMEOUT(band()->heldIds(), ids, 15000);
    QCOMPARE(band()->currentId(), front);
    QVERIFY2(focusMoves.isEmpty(), qPrintable(focusMoves.join(QStringLiteral("; "))));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(search));
    const QString why = clear(QStringLiteral("ten notices while typing"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(marks(), m_stood);
    shoot(QStringLiteral("ordinary-typing"));
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestImportantNoticeFoot>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_importantnoticefoot.moc"
