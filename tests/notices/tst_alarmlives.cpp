#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

#include "appfixture.h"
#include "democlient.h"
#include "demopushlog.h"
#include "demosimulation.h"
#include "mainwindow/mainwindow.h"
#include "noticehandlers.h"
#include "notices/importantnoticeband.h"
#include "notices/noticesmanager.h"
#include "notices/noticesmodel.h"
#include "notices/noticeswidget.h"
#include "shell/presssettle.h"
#include "websocketclient/websocketclient.h"

namespace {

// How the server comes back after it stopped.
enum class Life { RestoredFromItsCopy, FromScratch };

// Where in the client's return to the server the server raises alarms.
enum Moment : unsigned {
    // Once it listens, before the client has logged in again.
    BeforeTheLogin = 1u << 0,
    // As the client's subscription arrives, before it is answered, and just after.
    AtTheSubscription = 1u << 1,
    AfterTheSubscription = 1u << 2,
    // As the client's one-shot request for every open notice arrives.
    AtTheCensus = 1u << 3,
    // As the client's subscription from the server's start arrives, and just after.
    AtTheReload = 1u << 4,
    AfterTheReload = 1u << 5,
    // Once the client has taken everything.
    Settled = 1u << 6,
};
constexpr unsigned EveryMoment = (1u << 7) - 1;

// What the operator does before the server stops.
enum class Press { Nothing, Acknowledge, AcknowledgeAll };

// What the test does with the alarms it raises: an alarm is pressed again
// at once (changed), or the last one raised is sent again unchanged (the
// same time and texts under a higher number) as the next is raised.
enum class Repeat { Nothing, PressedAgain, SentAgainUnchanged };

struct Cycle
{
    Life life = Life::RestoredFromItsCopy;
    // The moments at which alarms are raised (a step of the server's
    // simulation, with its chance of alarms, and one alarm of the test's).
    unsigned moments = 0;
    // A restored server withdraws the first alarm of its copy still standing
    // (its lifetime over) at the first of those moments.
    bool withdraw = false;
    Press press = Press::Nothing;
    Repeat repeat = Repeat::Nothing;
    // A server started from scratch gives the first alarm the test raises
    // the id of its copy's first alarm.
    bool sharedId = false;
    // The server's simulation steps as alarms are raised (its own alarms,
    // lost links and geozones entered and left, lifetimes that ended).
    bool simulates = true;
    // How long after the last life this one is, on the server's clock: the
    // alarms live ten minutes.
    int minutesLater = 1;
};

using Cycles = QVector<Cycle>;

// Cycles of every kind, at moments chosen by the seed; the first is the
// server's first life, with a copy that does not exist yet.
Cycles seeded(quint32 seed, int count)
{
    std::mt19937 random(seed);
    Cycles cycles;
    for (int i = 0; i < count; ++i) {
        Cycle cycle;
        cycle.life = random() % 2 && i > 0 ? Life::FromScratch : Life::RestoredFromItsCopy;
        cycle.moments = unsigned(random()) & EveryMoment;
        cycle.withdraw = cycle.life == Life::RestoredFromItsCopy && random() % 2;
        cycle.press = Press(random() % 3);
        cycle.repeat = Repeat(random() % 3);
        cycle.sharedId = cycle.life == Life::FromScratch && random() % 2;
        cycle.minutesLater = random() % 4 == 0 ? 11 : 1;
        cycles.append(cycle);
    }
    return cycles;
}

// What tells a version of a notice from every other: its server id, time and texts.
QString keyOf(int id, qint64 time, const QString &title, const QString &message)
{
    return QStringLiteral("%1 %2 %3: %4").arg(id).arg(time).arg(title, message);
}

QString keyOf(const NoticeRecord &notice)
{
    return keyOf(notice.id, notice.time, notice.title, notice.message);
}

QString keyOf(const PBNotice &notice)
{
    return keyOf(notice.id(), notice.time(), QString::fromStdString(notice.title()),
                 QString::fromStdString(notice.message()));
}

}

Q_DECLARE_METATYPE(Cycles)

// The real client against the demo server, which keeps its notices in a file
// and raises alarms now and then, writing each to its push log: the server
// stops and comes back restored from its copy or started from scratch (ids
// and counters from 1 again), a dozen times, raising alarms at varied moments
// of the client's return (before the login, as it subscribes and asks for
// what the server holds, as it reloads from the server's start, as its
// notices thread stores and loads). After each return every alarm the
// server pushed waits in the important-notice band, once, in its present
// version, or was acknowledged; every alarm that waited still waits unless
// the server withdrew that very alarm; and nothing acknowledged comes back.
class TestAlarmLives : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noAlarmIsLostAcrossServerLives_data();
    void noAlarmIsLostAcrossServerLives();

private:
    // Raises alarms now: one of the test's and a step of the simulation.
    void raise();
    void raiseAt(Moment moment);
    void withdrawRestoredAlarm();
    // Stops the server and starts it again on the same port, restored from
    // its copy or from scratch, and waits for the client's login.
    void restart(const Cycle &cycle);
    // Until the client has taken every reply and push: the last one a marker
    // published once the server had answered all the client asked.
    bool settle();
    void press(Press press);
    // What went wrong in the return (empty: nothing).
    QStringList faults() const;

    ImportantNoticeBand *band() const { return m_window->findChild<ImportantNoticeBand *>(); }
    NoticesWidget *dock() const { return m_window->findChild<NoticesWidget *>(); }
    DemoNotices *store() const { return DemoNotices::of(m_app->server); }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<AppFixture> m_app;
    MainWindow *m_window = nullptr;
    QObject *m_hooks = nullptr;
    QString m_file;
    QString m_pushLog;
    // What the client sent since its first login, and where its last login began.
    QList<PBPacket> m_sent;
    bool m_recording = false;
    int m_sentAtLogin = 0;
    // The notice requests the server received since it last listened.
    int m_received = 0;
    int m_subscriptions = 0;
    // The return being run: its moments, and whether alarms come as the
    // client's notices thread completes its tasks.
    Cycle m_now;
    bool m_withdrawn = false;
    bool m_storm = false;
    int m_stormTasks = 0;
    int m_raised = 0;
    int m_markers = 0;
    // Where the push log's lines of the present life begin.
    qint64 m_lifeStart = 0;
    // The ids of the notices the present life restored from its copy; the
    // id of that copy's first alarm (standing or withdrawn), which a life
    // from scratch hands out again when the cycle says so.
    QSet<int> m_restored;
    int m_copysAlarm = 0;
    int m_sharedId = 0;
    // The last alarm the test raised in the present life.
    PBNotice m_lastAlarm;
    // The lives are a minute apart on the server's clock.
    qint64 m_clockOffset = 0;
    // The versions the operator acknowledged, and by row.
    QSet<QString> m_acknowledged;
    QHash<int, QSet<QString>> m_acknowledgedRows;
    // What waited in the band when the server stopped.
    NoticeRecords m_waiting;
};

void TestAlarmLives::initTestCase()
{
    QVERIFY(AppFixture::useRuntimeFolder());
    AppFixture::shortenStartUp();
    // The band's buttons take what it shows at once.
    PressSettle::setSettleTimeForTest(0);
}

void TestAlarmLives::init()
{
    AppFixture::clearDataFolder();
    m_folder = std::make_unique<QTemporaryDir>();
    m_file = m_folder->filePath(QStringLiteral("notices.state"));
    m_pushLog = m_folder->filePath(QStringLiteral("push.log"));
    m_app = std::make_unique<AppFixture>();
    QVERIFY(m_app->startServer());
    QString error;
    QVERIFY2(m_app->server.pushLog().open(m_pushLog, &error), qPrintable(error));
    m_hooks = new QObject;
    m_sent.clear();
    m_recording = false;
    m_sentAtLogin = 0;
    m_received = 0;
    m_subscriptions = 0;
    m_storm = false;
    m_raised = 0;
    m_markers = 0;
    m_lifeStart = 0;
    m_restored.clear();
    m_copysAlarm = 0;
    m_sharedId = 0;
    m_lastAlarm.Clear();
    m_clockOffset = 0;
    m_acknowledged.clear();
    m_acknowledgedRows.clear();
    m_waiting.clear();
}

void TestAlarmLives::cleanup()
{
    delete m_window;
    m_window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_hooks;
    m_hooks = nullptr;
    m_app.reset();
    m_folder.reset();
}

void TestAlarmLives::raise()
{
    const auto &objects = m_app->server.account().objects;
    const DemoObject &object = *std::next(objects.cbegin(), m_raised % qMin(7, objects.size()));
    PBNotice alarm;
    // The next id the server hands out, or the one of its copy's first alarm.
    if (m_now.sharedId && m_sharedId != 0 && !store()->notice(m_sharedId))
        alarm.set_id(m_sharedId);
    m_sharedId = 0;
    alarm.set_channel("ovlex.alarm");
    alarm.set_type(3);
    alarm.set_time(store()->now());
    alarm.set_ttl(DemoNotices::AlarmLifetimeSecs);
    alarm.set_title("Тревога");
    alarm.set_message(
        QStringLiteral("%1: нажата тревожная кнопка (%2)").arg(object.name).arg(++m_raised).toStdString());
    alarm.set_senderdata(
        QStringLiteral(R"({"name":"%1","important":true,"idEvent":"701"})").arg(object.name).toStdString());
    if (m_now.repeat == Repeat::SentAgainUnchanged && m_lastAlarm.has_id()) {
        store()->publish(m_lastAlarm, 0);
        m_app->server.pushLog().importantNoticeSent(m_lastAlarm.id());
    }
    alarm.set_id(store()->publish(alarm, 0));
    m_app->server.pushLog().importantNoticeSent(alarm.id());
    if (m_now.repeat == Repeat::PressedAgain) {
        alarm.set_time(alarm.time() + 1);
        alarm.set_message(alarm.message() + " повторно");
        store()->publish(alarm, 0);
        m_app->server.pushLog().importantNoticeSent(alarm.id());
    }
    m_lastAlarm = alarm;
    // The server's own alarms, as with --alarm-notices 0.05.
    if (m_now.simulates)
        m_app->server.simulation()->step();
}

void TestAlarmLives::raiseAt(Moment moment)
{
    if (!(m_now.moments & moment))
        return;
    if (m_now.withdraw && !m_withdrawn) {
        m_withdrawn = true;
        withdrawRestoredAlarm();
    }
    raise();
}

void TestAlarmLives::withdrawRestoredAlarm()
{
    // The one of the lowest id, which a life from scratch handed out first.
    for (const PBNotice &notice : store()->notices()) {
        if (m_restored.contains(notice.id()) && notice.channel() == "ovlex.alarm" && !notice.has_timeremoved()) {
            QVERIFY(store()->withdraw(notice.id()));
            return;
        }
    }
}

void TestAlarmLives::restart(const Cycle &cycle)
{
    // What a life restored from the copy leaves in it.
    if (m_now.life == Life::RestoredFromItsCopy) {
        m_copysAlarm = 0;
        for (const PBNotice &notice : store()->notices()) {
            if (notice.channel() == "ovlex.alarm" && m_copysAlarm == 0)
                m_copysAlarm = notice.id();
        }
    }
    m_now = cycle;
    m_withdrawn = false;
    m_sharedId = m_copysAlarm;
    m_lastAlarm.Clear();
    m_clockOffset += 60 * cycle.minutesLater;
    const quint16 port = m_app->server.port();
    m_app->server.close();
    QVERIFY(store()->restart(cycle.life == Life::RestoredFromItsCopy ? m_file : QString()));
    m_restored.clear();
    for (const PBNotice &notice : store()->notices())
        m_restored.insert(notice.id());
    m_received = 0;
    m_subscriptions = 0;
    m_lifeStart = QFile(m_pushLog).size();
    QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
    QVERIFY(m_app->server.listen(port));
    raiseAt(BeforeTheLogin);
    QVERIFY(authSuccess.wait(20000));
}

bool TestAlarmLives::settle()
{
    NoticesManager *manager = dock()->manager();
    auto requested = [this] {
        int n = 0;
        for (int i = m_sentAtLogin; i < m_sent.size(); ++i)
            n += m_sent.at(i).type() == PTGetNoticeList ? 1 : 0;
        return n;
    };
    for (int round = 0; round < 10; ++round) {
        if (!QTest::qWaitFor([&] { return requested() > 0 && m_received == requested(); }, 20000)) {
            qWarning() << "[AlarmLives] The server received" << m_received << "of the" << requested()
                       << "notice requests the client sent";
            return false;
        }
        // Alarms raised just after a request go out before the marker.
        QCoreApplication::sendPostedEvents(m_hooks, QEvent::MetaCall);
        const int asked = requested();
        PBNotice marker;
        marker.set_channel("geozones.mark");
        marker.set_time(store()->now());
        const QString title = QStringLiteral("Метка %1").arg(++m_markers);
        marker.set_title(title.toStdString());
        store()->publish(marker, 0);
        NoticesModel *model = dock()->model();
        const bool listed = QTest::qWaitFor(
            [&] {
                bool found = false;
                for (int row = 0; row < model->rowCount() && !found; ++row)
                    found = model->at(row).title == title;
                return found && manager->isIdle();
            },
            20000);
        if (!listed) {
            qWarning() << "[AlarmLives] The marker" << title << "was not listed";
            return false;
        }
        // What the thread handed over last reaches the manager, which may
        // ask the server for more (its notices from its start).
        QCoreApplication::sendPostedEvents(manager, QEvent::MetaCall);
        if (requested() == asked && manager->isIdle())
            return true;
    }
    qWarning() << "[AlarmLives] The client kept asking";
    return false;
}

void TestAlarmLives::press(Press press)
{
    ImportantNoticeBand *shown = band();
    const NoticeRecords held = shown->heldNotices();
    QSignalSpy acknowledged(shown, &ImportantNoticeBand::acknowledged);
    if (press == Press::Acknowledge)
        shown->acknowledgeCurrent();
    else if (press == Press::AcknowledgeAll)
        shown->acknowledgeAll();
    for (const QList<QVariant> &arguments : qAsConst(acknowledged)) {
        for (const NoticeVersion &version : arguments.at(0).value<NoticeVersions>()) {
            for (const NoticeRecord &notice : held) {
                if (notice.version() == version) {
                    m_acknowledged.insert(keyOf(notice));
                    m_acknowledgedRows[notice.localId].insert(keyOf(notice));
                }
            }
        }
    }
}

QStringList TestAlarmLives::faults() const
{
    QStringList found;
    const NoticeRecords held = band()->heldNotices();
    QSet<QString> heldKeys;
    QSet<int> heldRows;
    for (const NoticeRecord &notice : held) {
        heldKeys.insert(keyOf(notice));
        heldRows.insert(notice.localId);
    }
    // Every alarm the server pushed in this life, in the version it holds now.
    QFile log(m_pushLog);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(m_lifeStart))
        return {QStringLiteral("the push log cannot be read")};
    while (!log.atEnd()) {
        const QList<QByteArray> line = log.readLine().trimmed().split(' ');
        if (line.value(0) != "notice")
            continue;
        const PBNotice *notice = store()->notice(line.value(1).toInt());
        if (!notice) {
            found << QStringLiteral("pushed alarm %1 is not on the server").arg(QString::fromLatin1(line.value(1)));
            continue;
        }
        const QString key = keyOf(*notice);
        if (notice->has_timeremoved()) {
            if (heldKeys.contains(key))
                found << QStringLiteral("withdrawn alarm still waits: %1").arg(key);
        } else if (!heldKeys.contains(key) && !m_acknowledged.contains(key)) {
            found << QStringLiteral("pushed alarm never reached the band: %1").arg(key);
        }
    }
    // Every alarm that waited when the server stopped, unless the server
    // withdrew that very alarm or the operator acknowledged it.
    QSet<int> waitingRows;
    for (const NoticeRecord &waiting : m_waiting) {
        waitingRows.insert(waiting.localId);
        if (heldRows.contains(waiting.localId) || m_acknowledgedRows.contains(waiting.localId))
            continue;
        const PBNotice *notice = store()->notice(waiting.id);
        if (notice && notice->has_timeremoved() && keyOf(*notice) == keyOf(waiting))
            continue;
        found << QStringLiteral("waiting alarm left the band: %1 (row %2)").arg(keyOf(waiting)).arg(waiting.localId);
    }
    for (const NoticeRecord &notice : held) {
        // An alarm of this life waits once, in its present version.
        const PBNotice *present = store()->notice(notice.id);
        if (!waitingRows.contains(notice.localId) && present && keyOf(*present) != keyOf(notice)
            && QString::fromStdString(present->channel()) == notice.channel && heldKeys.contains(keyOf(*present)))
            found << QStringLiteral("alarm waits twice: %1 (row %2) beside its version %3")
                         .arg(keyOf(notice))
                         .arg(notice.localId)
                         .arg(keyOf(*present));
        // What the operator acknowledged stays so when the server sends it again.
        if (m_acknowledgedRows.value(notice.localId).contains(keyOf(notice)))
            found << QStringLiteral("acknowledged alarm waits again: %1 (row %2)").arg(keyOf(notice)).arg(notice.localId);
    }
    return found;
}

void TestAlarmLives::noAlarmIsLostAcrossServerLives_data()
{
    QTest::addColumn<Cycles>("cycles");
    // Alarms also raised as the client's notices thread completes its tasks.
    QTest::addColumn<bool>("storm");

    // More seeds on demand, to hunt for losses (ALARM_LIVES_SEEDS=4,5,6,
    // ALARM_LIVES_STORM=1 for alarms as the notices thread completes tasks).
    if (qEnvironmentVariableIsSet("ALARM_LIVES_SEEDS")) {
        for (const QByteArray &seed : qgetenv("ALARM_LIVES_SEEDS").split(','))
            QTest::newRow(("seeded-" + seed).constData()) << seeded(seed.toUInt(), 12) << qEnvironmentVariableIsSet("ALARM_LIVES_STORM");
        return;
    }
    const Life restored = Life::RestoredFromItsCopy;
    const Life scratch = Life::FromScratch;
    // A server with a copy withdraws its first alarm, whose row the client's
    // next start removes; the server from scratch after it gives that id to
    // an alarm that waits. Restored from the copy, the server's first reply
    // holds the withdrawal, numbered above the client's counters, beside
    // nothing else the client holds under an id: the alarm waiting under the
    // id waits on.
    QTest::newRow("copy-withdraws-under-a-shared-id")
        << Cycles{{restored, Settled, false, Press::Nothing, Repeat::Nothing, false, false},
                  {restored, Settled, true},
                  {scratch, EveryMoment & ~Settled, false, Press::Nothing, Repeat::Nothing, true},
                  {restored, 0}}
        << false;
    // The operator acknowledges an alarm on screen that the server has sent
    // again unchanged meanwhile: it does not come back after the next return.
    QTest::newRow("acknowledged-as-sent-again-unchanged")
        << Cycles{{restored, AtTheSubscription | Settled, false, Press::Nothing, Repeat::SentAgainUnchanged},
                  {restored, AtTheCensus | Settled, false, Press::AcknowledgeAll, Repeat::SentAgainUnchanged},
                  {scratch, 0, false, Press::AcknowledgeAll}}
        << false;
    // A server from scratch pushes, as the client asks for everything it
    // holds, an alarm pressed twice among its other notices: each of them
    // numbered below what the subscription resumed after, and the alarm
    // waits once, in its second version.
    QTest::newRow("new-life-pushes-before-its-reload")
        << Cycles{{restored, Settled},
                  {restored, Settled},
                  {scratch, AtTheCensus, false, Press::Nothing, Repeat::PressedAgain}}
        << false;
    // The alarms of the copy, their lifetimes over, are withdrawn as the
    // restored server raises its first alarm; the list passes them and the
    // clean removes them: the alarm and the notices after it are listed.
    QTest::newRow("copys-alarms-end-as-the-first-comes")
        << Cycles{{restored, AtTheSubscription | Settled},
                  {restored, Settled, false, Press::Nothing, Repeat::Nothing, false, true, 11}}
        << false;
    QTest::newRow("seeded-1") << seeded(1, 12) << false;
    QTest::newRow("seeded-2") << seeded(2, 12) << false;
    QTest::newRow("seeded-3-storm") << seeded(3, 12) << true;
}

void TestAlarmLives::noAlarmIsLostAcrossServerLives()
{
    QFETCH(Cycles, cycles);
    QFETCH(bool, storm);
    DemoNotices *notices = store();
    notices->setAlarmChance(0.05);
    notices->setClock([this] { return quint32(QDateTime::currentSecsSinceEpoch() + m_clockOffset); });
    connect(notices, &DemoNotices::requestReceived, m_hooks, [this](bool subscribe) {
        ++m_received;
        if (!subscribe) {
            raiseAt(AtTheCensus);
            return;
        }
        const bool first = m_subscriptions++ == 0;
        raiseAt(first ? AtTheSubscription : AtTheReload);
        const Moment after = first ? AfterTheSubscription : AfterTheReload;
        QMetaObject::invokeMethod(m_hooks, [this, after] { raiseAt(after); }, Qt::QueuedConnection);
    });

    for (int i = 0; i < cycles.size(); ++i) {
        const Cycle &cycle = cycles.at(i);
        m_storm = storm;
        m_stormTasks = 0;
        if (i == 0) {
            // The first life keeps its notices in the file, which does not exist yet.
            m_now = cycle;
            QVERIFY(notices->restart(m_file));
            AppFixture::writeSettings(m_app->operatorSettings());
            m_window = new MainWindow;
            // The window makes its connection as it starts; what it asks for
            // its notices goes out after each login.
            connect(m_window, &MainWindow::authSuccess, m_hooks, [this] {
                if (!m_recording) {
                    m_recording = true;
                    DemoClient::recordSent(m_window->client(), m_hooks, &m_sent);
                    connect(dock()->manager(), &NoticesManager::taskComplited, m_hooks, [this](int, bool) {
                        if (m_storm && ++m_stormTasks % 2 == 0)
                            raise();
                        if (m_stormTasks >= 12)
                            m_storm = false;
                    });
                }
                m_sentAtLogin = m_sent.size();
            });
            QSignalSpy authSuccess(m_window, &MainWindow::authSuccess);
            QVERIFY(authSuccess.wait(20000));
            m_window->client()->setReconnectTimeout(100);
        } else {
            press(cycle.press);
            m_waiting = band()->heldNotices();
            restart(cycle);
            if (QTest::currentTestFailed())
                return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_storm, 20000);
        QVERIFY(settle());
        raiseAt(Settled);
        QVERIFY(settle());
        const QStringList found = faults();
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("life %1 (%2, moments %3):\n%4")
                                                 .arg(i)
                                                 .arg(cycle.life == Life::FromScratch ? "from scratch" : "restored")
                                                 .arg(cycle.moments, 7, 2, QLatin1Char('0'))
                                                 .arg(found.join(QLatin1Char('\n')))));
    }
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestAlarmLives>(argc, argv);
}

#include "tst_alarmlives.moc"
