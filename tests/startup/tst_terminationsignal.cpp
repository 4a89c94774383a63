#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "demoserver.h"
#include "wireschema.h"

// The program itself, logged in to the demo server, ended by a signal as a
// log-out or a service manager ends it: it closes as its window's close does,
// exits with 0, saves its settings, leaves its cache whole and nothing in its
// temporary folder.
class TestTerminationSignal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signalClosesLikeTheWindow_data();
    void signalClosesLikeTheWindow();
    void signalAtAnyMomentOfTheStartEndsTheProgram_data();
    void signalAtAnyMomentOfTheStartEndsTheProgram();

private:
    // A profile for the demo server in home, and the program started on it.
    bool startClient(const QTemporaryDir &home, QProcess *client);

    DemoServer m_server;
};

namespace {

// The first value of a statement on the cache, read-only; invalid when the
// file or the statement fails.
QVariant firstValue(const QString &file, const QString &sql)
{
    QVariant value;
    const QString name = QStringLiteral("termination-probe");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (QFile::exists(file) && db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// The program's process and what it wrote so far (it flushes each line).
struct Client
{
    QProcess process;
    QByteArray log;

    const QByteArray &read()
    {
        log += process.readAll();
        return log;
    }
};

// What the program left in the temporary folder it was given.
QStringList temporaryLeftovers(const QTemporaryDir &home)
{
    return QDir(home.filePath(QStringLiteral("tmp")))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

int cachedObjects(const QString &file)
{
    const QVariant count = firstValue(file, QStringLiteral("select count(*) from device"));
    return count.isValid() ? count.toInt() : -1;
}

}

void TestTerminationSignal::initTestCase()
{
    registerWireSchema();
    QVERIFY(m_server.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
    QVERIFY(m_server.listen(0));
    QVERIFY(m_server.startHttp(QStringLiteral(DEMOSERVER_WWW_DIR)));
}

void TestTerminationSignal::signalClosesLikeTheWindow_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("sigterm") << int(SIGTERM);
    QTest::newRow("sigint") << int(SIGINT);
}

bool TestTerminationSignal::startClient(const QTemporaryDir &home, QProcess *client)
{
    const QString data = home.filePath(QStringLiteral("data"));
    QProcess script;
    script.start(QStringLiteral("bash"), {QStringLiteral(APP_TEST_SOURCE_DIR "/scripts/demo-profile.sh"), data,
                                          QString::number(m_server.port()), QString::number(m_server.httpPort())});
    if (!script.waitForFinished(10000) || script.exitCode() != 0)
        return false;
    {
        QSettings settings(data + QStringLiteral("/Quillmar/options.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Verbose"), 1);
        // The offscreen platform has no OpenGL; without this the program
        // would start itself again in software OpenGL and leave.
        settings.setValue(QStringLiteral("SoftOpenGL"), true);
        // The map page is not what this is about; the waiting page is light.
        settings.setValue(QStringLiteral("Map/Url"), QStringLiteral("about:blank"));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    if (!QDir().mkpath(home.filePath(QStringLiteral("tmp"))))
        return false;
    env.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
    // As in a container or a service: no runtime folder from a login.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    client->setProcessEnvironment(env);
    client->setWorkingDirectory(QStringLiteral(APP_RUNTIME_DIR));
    client->setProcessChannelMode(QProcess::MergedChannels);
    client->start(QStringLiteral(QUILLMAR_PROGRAM), QStringList());
    return client->waitForStarted(10000);
}

void TestTerminationSignal::signalClosesLikeTheWindow()
{
    QFETCH(int, signalNumber);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString data = home.filePath(QStringLiteral("data"));
    const QString ini = data + QStringLiteral("/Quillmar/options.ini");
    Client client;
    QVERIFY(startClient(home, &client.process));

    // Logged in, and the account's objects in the cache.
    const QString cache = data + QStringLiteral("/Quillmar/data/mon_s0_2.db2");
    QTRY_COMPARE_WITH_TIMEOUT(cachedObjects(cache), m_server.account().objects.size(), 40000);
    QVERIFY(!QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("GeoZonesLayer")));

    QCOMPARE(client.process.state(), QProcess::Running);
    const qint64 pid = client.process.processId();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), signalNumber), 0);
    QVERIFY2(client.process.waitForFinished(20000), client.read().right(2000).constData());
    client.read();
    QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.process.exitCode(), 0);
    QVERIFY2(client.log.contains("Closing application..."), client.log.right(2000).constData());
    QVERIFY(client.log.contains("[MainWindow] Terminate complited"));

    // What the teardown writes is in the file; the cache is whole and closed.
    QSettings saved(ini, QSettings::IniFormat);
    QCOMPARE(saved.contains(QStringLiteral("GeoZonesLayer")), true);
    QCOMPARE(saved.value(QStringLiteral("user")).toString(), QStringLiteral("operator"));
    QCOMPARE(QFile::exists(cache + QStringLiteral("-wal")), false);
    QCOMPARE(firstValue(cache, QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(cachedObjects(cache), m_server.account().objects.size());
    QCOMPARE(temporaryLeftovers(home), QStringList());
}

void TestTerminationSignal::signalAtAnyMomentOfTheStartEndsTheProgram_data()
{
    // The line of the program's log after which the signal is sent.
    QTest::addColumn<QByteArray>("after");
    // Before the window exists: the signal waits and closes the window while
    // it first shows, before the event loop runs.
    QTest::newRow("before-the-window") << QByteArray("Log to debug.log:");
    QTest::newRow("window-being-made") << QByteArray("OpenGL probe in its own process");
    QTest::newRow("components-being-made") << QByteArray("Begin application init");
    QTest::newRow("connecting") << QByteArray("End application init");
    QTest::newRow("logged-in") << QByteArray("Auth success");
}

void TestTerminationSignal::signalAtAnyMomentOfTheStartEndsTheProgram()
{
    QFETCH(QByteArray, after);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    Client client;
    QVERIFY(startClient(home, &client.process));
    QTRY_VERIFY2_WITH_TIMEOUT(client.read().contains(after), client.log.right(2000).constData(), 40000);
    QCOMPARE(::kill(pid_t(client.process.processId()), SIGTERM), 0);

    // The teardown runs however early the signal came, and the process ends.
    const bool ended = client.process.waitForFinished(20000);
    if (!ended)
        client.process.kill();
    client.read();
    QVERIFY2(ended, client.log.right(2000).constData());
    QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.process.exitCode(), 0);
    QVERIFY2(client.log.contains("[MainWindow] Terminate complited"), client.log.right(2000).constData());
    QCOMPARE(temporaryLeftovers(home), QStringList());
}

QTEST_MAIN(TestTerminationSignal)
#include "tst_terminationsignal.moc"
