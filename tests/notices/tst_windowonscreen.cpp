#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "charts/chartscomponent.h"
#include "charts/plotterdockwidget.h"
#include "devicestab/devicestab.h"
#include "events/eventscomponent.h"
#include "events/eventslist.h"
#include "events/eventstab.h"
#include "footbandfixture.h"
#include "formchild.h"
#include "geozones/geozonesdockwidget.h"
#include "general/commondata.h"
#include "mainwindow/mainwindow.h"
#include "monitoringsteps.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"
#include "notices/importantnoticeband.h"
#include "notices/noticeswidget.h"
#include "objectinfo/objectinfowidget.h"
#include "quiet.h"
#include "reports/reportscomponent.h"
#include "reports/reportsdockwidget.h"
#include "reports/reportstab.h"
#include "shell/footband.h"
#include "windowmanager.h"

using namespace FootBandSteps;

namespace {

// The docks standing in the window (not floating), shown.
QList<QDockWidget *> dockedDocks(const QMainWindow *window)
{
    QList<QDockWidget *> docks;
    for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
        if (dock->isVisible() && !dock->isFloating())
            docks << dock;
    }
    return docks;
}

QString nameOf(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? widget->windowTitle() : widget->objectName();
}

// Every size the window took that passes the screen, as it took it (a
// moment is enough: the band and the status bar left the screen then).
class WindowGrowth : public QObject
{
public:
    explicit WindowGrowth(QWidget *window)
        : m_window(window)
    {
        window->installEventFilter(this);
    }

    QStringList past;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
            const QRect available = m_window->screen()->availableGeometry();
            const QRect frame = m_window->frameGeometry();
            if (!available.contains(frame) && !past.contains(text(frame)))
                past << text(frame);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
};

} // namespace

// The main window maximized on a 1280x720 screen under a window manager
// (openbox on Xvfb), an important notice waiting in the band at its foot:
// whatever the docks ask for, the window keeps to the screen, the band
// stays where it came, and no dock reaches into the band's strip or into
// another dock or the map. The docks give way: their contents scroll, the
// charts take the room that is left.
class TestWindowOnScreen : public FootBandFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void eventsPageUnderTheAlarms();
    void cardGalleryWithNoticesWaiting();
    void wholeTextOpensAboveTheBand_data();
    void wholeTextOpensAboveTheBand();
    void everyDockAndTab_data();
    void everyDockAndTab();

private:
    // The console opened and a notice in the band; from here on the window
    // and the band are where they must stay.
    bool openWithNotice(bool guard, int alarms, bool longText = false);
    // Why the window, the band or a dock is not where it must be; empty when all is.
    QString misplaced() const;
    // Waits until the window has laid out what changed, then says what is
    // misplaced (also for a moment meanwhile); empty when nothing is.
    QString settled(const QString &state);
    // The sizes of the window and the docks, for a failure's message.
    QString sizes() const;
    // The charts of the loaded events under the map, past their opening
    // height (the operator may make them smaller now); null when they did
    // not come.
    PlotterDockWidget *chartsShown();
    // A real click on a tab of a tab bar (chosen without a click where it
    // is scrolled out of sight).
    bool clickTab(QTabWidget *tabs, int index);

    std::unique_ptr<WindowManager> m_manager;
    std::unique_ptr<WindowGrowth> m_growth;
    std::unique_ptr<BandMoves> m_moves;
    BandMarks m_stood;
    QRect m_frame;
};

void TestWindowOnScreen::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1280, 720));
    QVERIFY2(xdotool({QStringLiteral("version")}), "xdotool is not installed");
    initFixture();
}

void TestWindowOnScreen::init()
{
    m_manager = std::make_unique<WindowManager>();
    QVERIFY2(m_manager->started(), "openbox did not come up");
    initCase();
}

void TestWindowOnScreen::cleanup()
{
    m_moves.reset();
    m_growth.reset();
    m_stood = BandMarks();
    cleanupCase();
    m_manager.reset();
}

bool TestWindowOnScreen::openWithNotice(bool guard, int alarms, bool longText)
{
    if (!openConsole(guard, alarms))
        return false;
    const QRect strip = foot()->strip();
    if (!publish(alarm(QStringLiteral("Сотрудник 10: нажата тревожная кнопка"), longText)))
        return false;
    if (!QTest::qWaitFor([&] { return laidOut(strip); }, 10000)) {
        qWarning().noquote() << "[TestWindowOnScreen] The band stands at" << describe(marks()) << "not at"
                             << text(strip);
        return false;
    }
    m_stood = marks();
    m_frame = m_window->frameGeometry();
    m_moves = std::make_unique<BandMoves>(band(), m_stood);
    m_growth = std::make_unique<WindowGrowth>(m_window.get());
    return true;
}

QString TestWindowOnScreen::sizes() const
{
    const QStatusBar *status = m_window->statusBar();
    QStringList lines{QStringLiteral("window %1 min %2x%3 (its layout asks %4x%5), status bar %6")
                          .arg(text(m_window->frameGeometry()))
                          .arg(m_window->minimumWidth())
                          .arg(m_window->minimumHeight())
                          .arg(m_window->layout()->totalMinimumSize().width())
                          .arg(m_window->layout()->totalMinimumSize().height())
                          .arg(text(globalRect(status)))};
    lines << QStringLiteral("map %1 min %2").arg(text(globalRect(m_window->centralWidget())))
                 .arg(m_window->centralWidget()->minimumHeight());
    for (const QDockWidget *dock : dockedDocks(m_window.get())) {
        lines << QStringLiteral("%1 %2 min %3 (hint %4, contents %5)")
                     .arg(nameOf(dock), text(globalRect(dock)))
                     .arg(dock->minimumHeight())
                     .arg(dock->minimumSizeHint().height())
                     .arg(dock->widget() ? dock->widget()->minimumSizeHint().height() : -1);
    }
    return lines.join(QStringLiteral("; "));
}

QString TestWindowOnScreen::misplaced() const
{
    QStringList why;
    const QRect available = m_window->screen()->availableGeometry();
    if (m_window->frameGeometry() != m_frame)
        why << QStringLiteral("the window stands at %1, it stood at %2").arg(text(m_window->frameGeometry()), text(m_frame));
    if (!available.contains(globalRect(m_window->statusBar())))
        why << QStringLiteral("the status bar is off the screen");
    if (m_growth && !m_growth->past.isEmpty())
        why << QStringLiteral("the window passed the screen: ") + m_growth->past.join(QStringLiteral(", "));
    if (marks() != m_stood)
        why << QStringLiteral("the band stands at %1, it came at %2").arg(describe(marks()), describe(m_stood));
    if (m_moves && !m_moves->moves.isEmpty())
        why << QStringLiteral("the band moved: ") + m_moves->moves.join(QStringLiteral("; "));
    const QString band = notClear();
    if (!band.isEmpty())
        why << band;
    // No dock in another's room or the map's.
    const QList<QDockWidget *> docks = dockedDocks(m_window.get());
    const QRect map = globalRect(m_window->centralWidget());
    for (int i = 0; i < docks.size(); ++i) {
        const QRect one = globalRect(docks.at(i));
        if (one.intersects(map))
            why << QStringLiteral("%1 %2 over the map %3").arg(nameOf(docks.at(i)), text(one), text(map));
        for (int j = i + 1; j < docks.size(); ++j) {
            const QRect other = globalRect(docks.at(j));
            // Docks tabbed together share one place.
            if (one.intersects(other) && one != other)
                why << QStringLiteral("%1 %2 over %3 %4").arg(nameOf(docks.at(i)), text(one), nameOf(docks.at(j)),
                                                            text(other));
        }
    }
    return why.join(QStringLiteral("; "));
}

QString TestWindowOnScreen::settled(const QString &state)
{
    static_cast<void>(QTest::qWaitFor([this] { return misplaced().isEmpty(); }, 10000));
    Quiet::wait(Quiet::settle);
    const QString why = misplaced();
    if (why.isEmpty())
        return QString();
    // The whole of it in the log: a failure's message is cut short.
    qWarning().noquote() << "[TestWindowOnScreen]" << state << why << "|" << sizes();
    return state + QStringLiteral(": ") + why;
}

PlotterDockWidget *TestWindowOnScreen::chartsShown()
{
    const auto dock = [this] { return m_window->findChild<ChartsComponent *>()->dock(); };
    const auto shown = [&] {
        PlotterDockWidget *charts = dock();
        return charts && charts->isVisible() && !charts->groupNames().isEmpty()
            && charts->maximumHeight() > charts->height();
    };
    if (QTest::qWaitFor(shown, 15000))
        return dock();
    PlotterDockWidget *charts = dock();
    qWarning().noquote() << "[TestWindowOnScreen] No charts:"
                         << (charts ? QStringLiteral("shown %1, groups %2, height %3 of at most %4")
                                          .arg(charts->isVisible())
                                          .arg(charts->groupNames().join(QLatin1Char(',')))
                                          .arg(charts->height())
                                          .arg(charts->maximumHeight())
                                    : QStringLiteral("no dock"))
                         << sizes();
    return nullptr;
}

bool TestWindowOnScreen::clickTab(QTabWidget *tabs, int index)
{
    QTabBar *bar = tabs->tabBar();
    // A tab scrolled out of sight with its dock's contents (the charts' tabs
    // under the map beside the alarms) is chosen as the operator would
    // after scrolling to it.
    if (!bar->visibleRegion().contains(bar->tabRect(index).center())) {
        tabs->setCurrentIndex(index);
        return tabs->currentIndex() == index;
    }
    const QPoint at = bar->mapToGlobal(bar->tabRect(index).center());
    return movePointer(at) && xdotool({QStringLiteral("click"), QStringLiteral("1")})
        && QTest::qWaitFor([&] { return tabs->currentIndex() == index; }, 5000);
}

// The guard console with the alarms over the map: "События", then
// "Загрузить" brings the charts under the map. The window stays as it was
// on the screen (the status bar and the band in place), the charts take the
// room the alarms and the map leave them; back on "Объекты" nothing moved.
void TestWindowOnScreen::eventsPageUnderTheAlarms()
{
    QVERIFY(openWithNotice(true, 2));
    QString why = settled(QStringLiteral("the alarms open"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The console has chosen an alarm's object: its events are there to load.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->commonData()->idDev > 0, 10000);
    QTabWidget *pages = m_window->monitoringWidget()->tabWidget();
    QTRY_VERIFY_WITH_TIMEOUT(pages->isTabEnabled(1), 5000);
    QVERIFY(clickTab(pages, 1));
    EventsTab *events = m_window->findChild<EventsComponent *>()->eventsTab();
    QSignalSpy updated(events->eventsList().data(), &EventsList::updated);
    QVERIFY(click(formChild<QPushButton>(events->widget(), "btnGetEvents")));
    QVERIFY(updated.wait(15000));
    PlotterDockWidget *charts = chartsShown();
    QVERIFY(charts);
    why = settled(QStringLiteral("the events loaded"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    shoot(QStringLiteral("events-under-the-alarms"));
    // The charts have the room that is left, and show some of it.
    QVERIFY2(charts->widget()->height() > 0, qPrintable(sizes()));

    QVERIFY(clickTab(pages, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!charts->isVisible(), 5000);
    why = settled(QStringLiteral("the objects page again"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

// The object card opened from the object menu's "Информация", stacked under
// the monitoring dock, with notices waiting: each of its tabs, the gallery
// too, keeps the card above the band; the card closed, nothing moved.
void TestWindowOnScreen::cardGalleryWithNoticesWaiting()
{
    QVERIFY(openWithNotice(true, 0));
    QVERIFY(publish(alarm(QStringLiteral("Сотрудник 11: нажата тревожная кнопка"))));
    const int idDev = m_app->server.account().objects.keys().value(1);
    QVERIFY(MonitoringSteps::selectObject(m_window.get(), idDev));
    QVERIFY(MonitoringSteps::runObjectMenuEntry(m_window.get(), QStringLiteral("Информация")));
    ObjectInfoWidget *card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = m_window->findChild<ObjectInfoWidget *>()) && card->isVisible(), 5000);
    QCOMPARE(m_window->dockWidgetArea(card), Qt::LeftDockWidgetArea);
    QCOMPARE(card->windowTitle(), QStringLiteral("[%1] %2").arg(idDev).arg(m_app->server.account().objects.value(idDev).name));
    QString why = settled(QStringLiteral("the card open"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    auto *tabs = card->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    for (int index = tabs->count() - 1; index >= 0; --index) {
        QVERIFY(clickTab(tabs, index));
        why = settled(QStringLiteral("the card's tab \"%1\"").arg(tabs->tabText(index)));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        if (tabs->tabText(index) == QStringLiteral("Галерея"))
            shoot(QStringLiteral("card-gallery"));
        // The tab shows some of what it holds.
        QVERIFY2(tabs->currentWidget()->height() > 0, qPrintable(sizes()));
    }
    QVERIFY(clickTab(tabs, tabs->count() - 1));
    card->close();
    QTRY_VERIFY_WITH_TIMEOUT(!card->isVisible() || !m_window->findChild<ObjectInfoWidget *>(), 5000);
    why = settled(QStringLiteral("the card closed"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestWindowOnScreen::wholeTextOpensAboveTheBand_data()
{
    QTest::addColumn<bool>("guard");
    QTest::addColumn<QString>("message");
    const QString line = QStringLiteral("Экипаж ГБР-1 направлен к объекту, прибытие через 7 минут. ");
    // Just past the band's two lines: the pop-up's text is short.
    QTest::newRow("three-lines-guard") << true << line.repeated(6);
    QTest::newRow("three-lines-ordinary") << false << line.repeated(6);
    // More than the room above the band holds: it scrolls.
    QTest::newRow("longer-than-the-map") << true << line.repeated(200);
}

// "Весь текст" opens the notice's whole text over the map, wholly above the
// band: the band's first line (the sender, the title, the time and the
// channel) stays in sight.
void TestWindowOnScreen::wholeTextOpensAboveTheBand()
{
    QFETCH(bool, guard);
    QFETCH(QString, message);
    QVERIFY(openConsole(guard, 0));
    const QRect strip = foot()->strip();
    PBNotice notice = alarm(QStringLiteral("Сотрудник 10: нажата тревожная кнопка"));
    notice.set_message(message.toStdString());
    QVERIFY(publish(notice));
    QTRY_VERIFY_WITH_TIMEOUT(laidOut(strip), 10000);
    auto *whole = band()->findChild<QToolButton *>(QStringLiteral("importantNoticeWholeText"));
    QVERIFY(whole);
    QTRY_VERIFY_WITH_TIMEOUT(whole->isVisible(), 5000);
    QVERIFY(click(whole));
    QFrame *popup = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((popup = band()->findChild<QFrame *>(QStringLiteral("importantNoticeWholeTextPopup")))
                                 && popup->isVisible(),
                             5000);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    Quiet::wait(Quiet::events);
    const QRect shown = popup->frameGeometry();
    const QRect map = globalRect(m_window->centralWidget());
    const QString where = QStringLiteral("the pop-up %1, the band %2, the map %3")
                              .arg(text(shown), text(globalRect(band())), text(map));
    QVERIFY2(shown.bottom() < globalRect(band()).top(), qPrintable(where));
    QVERIFY2(map.contains(shown), qPrintable(where));
    // Its text shows from its start, the rest a scroll away.
    auto *title = popup->findChild<QLabel *>(QStringLiteral("importantNoticeWholeTitle"));
    auto *shownText = popup->findChild<QLabel *>(QStringLiteral("importantNoticeWholeMessage"));
    QVERIFY(title && shownText);
    QCOMPARE(shownText->text(), message);
    QVERIFY2(title->visibleRegion().boundingRect().size() == title->size(), qPrintable(where));
    QVERIFY2(shownText->visibleRegion().boundingRect().height() >= shownText->fontMetrics().height(),
             qPrintable(where));
    shoot(QStringLiteral("whole-text-") + QTest::currentDataTag());
    // The first line of the band is where it was, in sight.
    QCOMPARE(marks().band, strip);
}

void TestWindowOnScreen::everyDockAndTab_data()
{
    QTest::addColumn<bool>("guard");
    QTest::newRow("guard") << true;
    QTest::newRow("ordinary") << false;
}

// Every dock of the console, each page and tab of it shown in turn, with a
// notice waiting: the window keeps to the screen and the band where it
// came; no dock reaches into the band's strip, another dock or the map.
void TestWindowOnScreen::everyDockAndTab()
{
    QFETCH(bool, guard);
    QVERIFY(openWithNotice(guard, guard ? 2 : 0));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->commonData()->idDev > 0 || !guard, 10000);
    if (m_window->commonData()->idDev <= 0)
        QVERIFY(MonitoringSteps::selectObject(m_window.get(), m_app->server.account().objects.keys().value(1)));
    QString why = settled(QStringLiteral("opened"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QTabWidget *pages = m_window->monitoringWidget()->tabWidget();
    QTRY_VERIFY_WITH_TIMEOUT(pages->isTabEnabled(1), 5000);

    // The events of two days with their charts.
    QVERIFY(clickTab(pages, 1));
    EventsTab *events = m_window->findChild<EventsComponent *>()->eventsTab();
    const QDate today = QDate::currentDate();
    formChild<QCheckBox>(events->widget(), "btnTimeInterval")->setChecked(true);
    formChild<QDateTimeEdit>(events->widget(), "deEventsEnd")->setDateTime(QDateTime(today, QTime(23, 59)));
    formChild<QDateTimeEdit>(events->widget(), "deEventsStart")->setDateTime(QDateTime(today.addDays(-1), QTime(0, 0)));
    QSignalSpy updated(events->eventsList().data(), &EventsList::updated);
    QVERIFY(click(formChild<QPushButton>(events->widget(), "btnGetEvents")));
    QVERIFY(updated.wait(15000));
    PlotterDockWidget *charts = chartsShown();
    QVERIFY(charts);
    for (int index = 0; index < charts->tabWidget()->count(); ++index) {
        QVERIFY(clickTab(charts->tabWidget(), index));
        why = settled(QStringLiteral("the charts' tab \"%1\"").arg(charts->tabWidget()->tabText(index)));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // The reports page with a template chosen.
    QVERIFY(MonitoringSteps::openReportsWith(m_window.get(), QStringLiteral("std_trips_parkings.conf")));
    why = settled(QStringLiteral("the reports page"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(clickTab(pages, 0));

    // The card under the monitoring dock, each of its tabs, then the
    // command console under them both.
    QVERIFY(MonitoringSteps::runObjectMenuEntry(m_window.get(), QStringLiteral("Информация")));
    ObjectInfoWidget *card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = m_window->findChild<ObjectInfoWidget *>()) && card->isVisible(), 5000);
    auto *cardTabs = card->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    for (int index = cardTabs->count() - 1; index >= 0; --index) {
        QVERIFY(clickTab(cardTabs, index));
        why = settled(QStringLiteral("the card's tab \"%1\"").arg(cardTabs->tabText(index)));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    QVERIFY(MonitoringSteps::runObjectMenuEntry(m_window.get(), QStringLiteral("SMS/GPRS команды")));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->findChild<QWidget *>(QStringLiteral("commandLine"))
                                 && m_window->findChild<QWidget *>(QStringLiteral("commandLine"))->isVisible(),
                             5000);
    why = settled(QStringLiteral("the command console"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Every page of the monitoring dock again with all of them open.
    for (int index : {1, 2, 0}) {
        QVERIFY(clickTab(pages, index));
        why = settled(QStringLiteral("with the card and the console, the page \"%1\"").arg(pages->tabText(index)));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    // The reports in a dock of their own in the column, then back on their page.
    ReportsTab *reports = m_window->findChild<ReportsComponent *>()->reportsTab();
    reports->setDockViewMode(true, true);
    QTRY_VERIFY_WITH_TIMEOUT(reports->dock() && reports->dock()->isVisible(), 5000);
    why = settled(QStringLiteral("the reports' dock"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    reports->setDockViewMode(false, true);
    QTRY_VERIFY_WITH_TIMEOUT(!reports->dock(), 5000);
    why = settled(QStringLiteral("the reports back on their page"));
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // The geozone and route manager beside the monitoring dock, each of its tabs.
    QAction *manager = AppFixture::menuAction(m_window.get(), QStringLiteral("Вид"),
                                              QStringLiteral("Менеджер геозон/маршрутов"));
    QVERIFY(manager);
    manager->trigger();
    GeoZonesDockWidget *zones = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((zones = m_window->findChild<GeoZonesDockWidget *>()) && zones->isVisible(), 5000);
    for (QTabWidget *tabs : zones->findChildren<QTabWidget *>()) {
        for (int index = 0; index < tabs->count(); ++index) {
            if (!tabs->isVisible())
                continue;
            QVERIFY(clickTab(tabs, index));
            why = settled(QStringLiteral("the geozones' tab \"%1\"").arg(tabs->tabText(index)));
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
    }
    zones->close();
    QTRY_VERIFY_WITH_TIMEOUT(!zones || !zones->isVisible(), 5000);

    // The notices dock over the map.
    notices()->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(notices()));
    why = settled(QStringLiteral("the notices dock"));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    notices()->button()->setChecked(false);

    if (guard) {
        QDockWidget *crew = crewTasks();
        QVERIFY2(crew, "the guard-crew plug-in is not loaded");
        crew->show();
        QTRY_VERIFY_WITH_TIMEOUT(crew->isVisible(), 5000);
        why = settled(QStringLiteral("the crew tasks"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(clickTab(pages, 1));
        why = settled(QStringLiteral("the crew tasks and the events"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    shoot(QStringLiteral("every-dock-") + QTest::currentDataTag());
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestWindowOnScreen>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_windowonscreen.moc"
