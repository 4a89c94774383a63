/*
 * Drives the monitoring dock through the shared current object and its tab widget, then checks
 * which tabs are enabled, what the events caption says and which signals leave the dock. Each
 * case, and each row of a data-driven case, gets a new window and dock from init(), and cleanup()
 * destroys them. The SQLite file and the CommonData object last for the whole run. Results are
 * read straight after each action with no event loop in between, so the cases rely on the dock
 * reacting synchronously.
 */
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include "general/commondata.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringtabwidget.h"
#include "monitoringwidget/monitoringwidget.h"

// The monitoring dock inside a main window that was never initialised: the
// dock is created directly on shell services, the way its component creates it.
class TestMonitoringWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tabsInOrderWithTheEventsTabDisabled();
    void tabWidgetSizedByTheScaleRatio();
    void choosingAnObjectEnablesEventsAndCaptionsIt_data();
    void choosingAnObjectEnablesEventsAndCaptionsIt();
    void losingTheObjectOnTheEventsTabReturnsToObjects();
    void losingTheObjectElsewhereKeepsTheTab();
    void leavingForObjectsOrReportsClearsTheTrack();
    void busyEventsPageKeepsTheOperator_data();
    void busyEventsPageKeepsTheOperator();
    void disabledEventsPageKeepsNobody();
    void resetEndsAtOnceOnTheObjectsTab();

private:
    // Holds cache.db2 and is removed with the test object, so the file outlives each case's
    // connection.
    QTemporaryDir m_dir;
    MainWindow *m_window = nullptr;
    // Built on m_window and never deleted on its own: cleanup() deletes the window and then only
    // drops this pointer.
    MonitoringWidget *m_dock = nullptr;
    // Handed to each new dock by pointer. It outlives the windows, so an object chosen in one case
    // would still be chosen in the next if init() did not clear it.
    CommonData m_commonData;
};

void TestMonitoringWidget::initTestCase()
{
    // The window's own init must not run: this test builds the dock itself.
    MainWindow::setInitDelayForTest(60 * 60 * 1000);
    // The tables are filled through a connection of their own. They stay in the file, so the
    // MAINDB connection opened for each case finds the same rows.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
    db.setDatabaseName(m_dir.filePath(QStringLiteral("cache.db2")));
    QVERIFY(db.open());
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("create table device (id_dev integer primary key, name text)")));
    QVERIFY(query.exec(QStringLiteral("insert into device values (7, 'Truck 7')")));
    // This name carries markup, an ampersand and quotes, so the caption case has something to
    // escape.
    QVERIFY(query.exec(QStringLiteral("insert into device values (8, '<i>Bus</i> & \"8\"')")));
    QVERIFY(query.exec(QStringLiteral("insert into device values (9, 'Грузовик №9')")));
}

void TestMonitoringWidget::init()
{
    // The window's teardown removes every connection, so each case opens its own.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("MAINDB"));
    db.setDatabaseName(m_dir.filePath(QStringLiteral("cache.db2")));
    QVERIFY(db.open());
    m_window = new MainWindow;
    // Cleared before the dock exists, so the dock starts with no object and its events tab
    // disabled.
    m_commonData.clearCurrentObject();
    ShellServices services;
    services.commonData = &m_commonData;
    // Taken from the same window that tabWidgetSizedByTheScaleRatio() asks, so both sides of that
    // comparison use one ratio.
    services.scaleRatio = m_window->scaleRatio();
    m_dock = new MonitoringWidget(services, m_window);
    QVERIFY(m_dock->init());
}

void TestMonitoringWidget::cleanup()
{
    // Deleting null does nothing, so resetting the pointer below keeps this harmless if a later
    // init() stops before it makes a window.
    delete m_window;
    m_window = nullptr;
    m_dock = nullptr;
}

void TestMonitoringWidget::tabsInOrderWithTheEventsTabDisabled()
{
    QTabWidget *tabs = m_dock->tabWidget();
    QCOMPARE(m_dock->windowTitle(), QStringLiteral("Мониторинг"));
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Объекты"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("События"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Отчеты"));
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("tabDevices"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("tabEvents"));
    QCOMPARE(tabs->widget(2)->objectName(), QStringLiteral("tabReports"));
    QCOMPARE(tabs->isTabEnabled(0), true);
    QCOMPARE(tabs->isTabEnabled(1), false);
    QCOMPARE(tabs->isTabEnabled(2), true);
    QCOMPARE(tabs->currentIndex(), 0);
}

void TestMonitoringWidget::tabWidgetSizedByTheScaleRatio()
{
    // Only the width follows the ratio: a ratio of 1 gives 340, and the height stays 300.
    const QSize expected(int(m_window->scaleRatio() * 150 + 190), 300);
    QCOMPARE(m_dock->tabWidget()->minimumWidth(), expected.width());
    // The height is wished for, not kept: a short column takes what the
    // pages need at least.
    QVERIFY(m_dock->tabWidget()->minimumSizeHint().height() < expected.height());
    QCOMPARE(m_dock->tabWidget()->sizeHint(), expected);
    // The arithmetic itself, at a ratio of 1.25.
    MonitoringTabWidget tabs(QSize(int(1.25 * 150 + 190), 300));
    // 1.25 * 150 + 190 is 377.5, and int() cuts it to 377. Rounding to 378 would fail here.
    QCOMPARE(tabs.sizeHint(), QSize(377, 300));
}

void TestMonitoringWidget::choosingAnObjectEnablesEventsAndCaptionsIt_data()
{
    QTest::addColumn<int>("idDev");
    QTest::addColumn<QString>("caption");
    QTest::newRow("plain-name") << 7 << "<b>Truck 7</b>";
    // Only the bold tags around the name may stay markup; the name's own brackets, ampersand and
    // quotes must arrive as entities.
    QTest::newRow("markup-in-name-is-escaped") << 8 << "<b>&lt;i&gt;Bus&lt;/i&gt; &amp; &quot;8&quot;</b>";
    QTest::newRow("cyrillic-name") << 9 << "<b>Грузовик №9</b>";
    // An id with no row in the device table gives an empty name, not an error, and the events tab
    // is still enabled.
    QTest::newRow("object-not-in-cache") << 4242 << "<b></b>";
}

void TestMonitoringWidget::choosingAnObjectEnablesEventsAndCaptionsIt()
{
    QFETCH(int, idDev);
    QFETCH(QString, caption);
    m_commonData.setCurrentObject(idDev, 1, 1);
    QCOMPARE(m_dock->tabWidget()->isTabEnabled(1), true);
    QCOMPARE(m_dock->eventsCaption(), caption);
}

void TestMonitoringWidget::losingTheObjectOnTheEventsTabReturnsToObjects()
{
    m_commonData.setCurrentObject(7, 1, 1);
    m_dock->tabWidget()->setCurrentIndex(1);
    QCOMPARE(m_dock->tabWidget()->currentIndex(), 1);
    m_commonData.clearCurrentObject();
    // This text appears only when the object is lost while the events tab is current. On the
    // reports tab the caption becomes empty bold tags, as losingTheObjectElsewhereKeepsTheTab()
    // checks.
    QCOMPARE(m_dock->eventsCaption(), QStringLiteral("<b>Объект не выбран</b>"));
    QCOMPARE(m_dock->tabWidget()->currentIndex(), 0);
    QCOMPARE(m_dock->tabWidget()->isTabEnabled(1), false);
}

void TestMonitoringWidget::losingTheObjectElsewhereKeepsTheTab()
{
    m_commonData.setCurrentObject(7, 1, 1);
    m_dock->tabWidget()->setCurrentIndex(2);
    m_commonData.clearCurrentObject();
    QCOMPARE(m_dock->tabWidget()->currentIndex(), 2);
    QCOMPARE(m_dock->tabWidget()->isTabEnabled(1), false);
    QCOMPARE(m_dock->eventsCaption(), QStringLiteral("<b></b>"));
}

void TestMonitoringWidget::leavingForObjectsOrReportsClearsTheTrack()
{
    m_commonData.setCurrentObject(7, 1, 1);
    // The counts below add up: entering events gives 0, going on to reports 1, then to objects 2.
    // The last step starts from reports, so the signal depends on the tab entered, not on leaving
    // events.
    QSignalSpy clearTrack(m_dock, &MonitoringWidget::clearTrack);
    m_dock->tabWidget()->setCurrentIndex(1);
    QCOMPARE(clearTrack.count(), 0);
    m_dock->tabWidget()->setCurrentIndex(2);
    QCOMPARE(clearTrack.count(), 1);
    m_dock->tabWidget()->setCurrentIndex(0);
    QCOMPARE(clearTrack.count(), 2);
}

void TestMonitoringWidget::busyEventsPageKeepsTheOperator_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("kept");
    // The operator is kept only when the dock has started and the page is busy. Either one alone
    // lets the change through, as the idle rows and the last row show.
    QTest::newRow("loading-to-objects") << true << true << 0 << true;
    QTest::newRow("loading-to-reports") << true << true << 2 << true;
    QTest::newRow("idle-to-objects") << true << false << 0 << false;
    QTest::newRow("idle-to-reports") << true << false << 2 << false;
    QTest::newRow("loading-before-start") << false << true << 0 << false;
}

void TestMonitoringWidget::busyEventsPageKeepsTheOperator()
{
    QFETCH(bool, started);
    QFETCH(bool, busy);
    QFETCH(int, target);
    QFETCH(bool, kept);
    m_commonData.setCurrentObject(7, 1, 1);
    m_dock->tabWidget()->setCurrentIndex(1);
    // The lambda captures busy by reference, so changing the local further down changes the answer
    // without registering the hold again.
    m_dock->holdPageWhile(1, [&busy] { return busy; });
    if (started)
        m_dock->start();
    // Both spies start after the move to the events tab, so they count only the attempt to leave
    // it.
    QSignalSpy clearTrack(m_dock, &MonitoringWidget::clearTrack);
    QSignalSpy pageChanged(m_dock, &MonitoringWidget::pageChanged);

    m_dock->tabWidget()->setCurrentIndex(target);
    // Kept: nothing of the change happens, the track first of all.
    QCOMPARE(m_dock->tabWidget()->currentIndex(), kept ? 1 : target);
    QCOMPARE(clearTrack.count(), kept ? 0 : 1);
    QCOMPARE(pageChanged.count(), kept ? 0 : 1);
    // The signal carries the tab left and then the tab entered, for example 1 and 2 in the
    // idle-to-reports row.
    if (!kept)
        QCOMPARE(pageChanged.first(), (QVariantList{1, target}));

    // Once the events have loaded the operator leaves freely.
    busy = false;
    // Aims at the tab the row did not try: 2 when the target was 0, otherwise 0. In the rows that
    // were not kept the dock already stands on the target, so going there again would change
    // nothing.
    m_dock->tabWidget()->setCurrentIndex(target == 0 ? 2 : 0);
    QCOMPARE(m_dock->tabWidget()->currentIndex(), target == 0 ? 2 : 0);
}

// The events page's object is gone (its tab disabled, as the caption update
// does): a load still running keeps nobody there.
void TestMonitoringWidget::disabledEventsPageKeepsNobody()
{
    m_commonData.setCurrentObject(7, 1, 1);
    m_dock->tabWidget()->setCurrentIndex(1);
    // This hold reports busy for good, so only the disabled tab can explain the operator getting
    // away.
    m_dock->holdPageWhile(1, [] { return true; });
    m_dock->start();
    // QTabWidget itself moves off a current tab that is disabled. The check below asks only that
    // tab 1 was left, not which tab was picked.
    m_dock->tabWidget()->setTabEnabled(1, false);
    QVERIFY(m_dock->tabWidget()->currentIndex() != 1);
    m_dock->tabWidget()->setCurrentIndex(0);
    QCOMPARE(m_dock->tabWidget()->currentIndex(), 0);
}

void TestMonitoringWidget::resetEndsAtOnceOnTheObjectsTab()
{
    m_dock->start();
    QCOMPARE(m_dock->isStarted(), true);
    m_dock->tabWidget()->setCurrentIndex(2);
    // The spy must exist before reset() is called, because the signal is expected during the call
    // itself.
    QSignalSpy reseted(m_dock, &MonitoringWidget::reseted);
    m_dock->reset();
    QCOMPARE(reseted.count(), 1);
    QCOMPARE(m_dock->isStarted(), false);
    QCOMPARE(m_dock->tabWidget()->currentIndex(), 0);
}

int main(int argc, char *argv[])
{
    // Widgets need a QApplication. Declared before the test object, it is also destroyed after it.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
    QApplication::setApplicationVersion(QStringLiteral("2.4.0"));
    TestMonitoringWidget test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_monitoringwidget.moc"
