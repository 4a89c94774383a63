#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// The demo server program in a temporary folder of its own (TMPDIR) and
// without a runtime folder from a login: however it ends (SIGTERM from a
// script or a service manager, SIGINT from Ctrl+C, or its own end on a bad
// argument) it removes the folders it made there.
class TestDemoServerProcess : public QObject
{
    Q_OBJECT

private slots:
    void endLeavesTheTemporaryFolderEmpty_data();
    void endLeavesTheTemporaryFolderEmpty();
};

namespace {

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

}

void TestDemoServerProcess::endLeavesTheTemporaryFolderEmpty_data()
{
    QTest::addColumn<int>("signalNumber");
    // Whether the signal waits until the server listens.
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("sigterm-while-serving") << int(SIGTERM) << true << QStringList() << 0;
    QTest::newRow("sigint-while-serving") << int(SIGINT) << true << QStringList() << 0;
    // Whatever the moment of its start the signal comes at.
    QTest::newRow("sigterm-during-the-start") << int(SIGTERM) << false << QStringList() << -1;
    // Its folders are made by then; the update folder named is missing.
    QTest::newRow("its-own-end-on-a-missing-folder")
        << 0 << false << QStringList{QStringLiteral("--updates"), QStringLiteral("no-such-folder")} << 1;
    QTest::newRow("its-own-end-on-a-bad-number")
        << 0 << false << QStringList{QStringLiteral("--seed"), QStringLiteral("many")} << 2;
    QTest::newRow("its-own-end-on-an-unknown-option")
        << 0 << false << QStringList{QStringLiteral("--no-such-option")} << 2;
}

void TestDemoServerProcess::endLeavesTheTemporaryFolderEmpty()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, listening);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString temporary = home.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temporary));
    const QString ports = home.filePath(QStringLiteral("ports"));

    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temporary);
    // As in a container or a service: no runtime folder from a login.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    server.setProcessEnvironment(env);
    server.setWorkingDirectory(home.path());
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral(DEMOSERVER_PROGRAM),
                 QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--port-file"), ports,
                             QStringLiteral("--alarm-steps"), QStringLiteral("0")}
                     + arguments);
    QVERIFY(server.waitForStarted(10000));
    if (listening) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(ports).size() > 0, 20000);
        // The server's folders are there while it runs.
        const QStringList made = entries(temporary);
        QVERIFY2(!made.isEmpty(), qPrintable(made.join(' ')));
        for (const QString &name : made)
            QVERIFY2(name.startsWith(QLatin1String("demoserver-")), qPrintable(name));
    }
    if (signalNumber != 0)
        QCOMPARE(::kill(pid_t(server.processId()), signalNumber), 0);

    const bool ended = server.waitForFinished(20000);
    if (!ended)
        server.kill();
    const QByteArray log = server.readAll();
    QVERIFY2(ended, log.right(2000).constData());
    if (exitCode >= 0) {
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), exitCode);
    }
    QVERIFY2(entries(temporary).isEmpty(), qPrintable(entries(temporary).join(' ') + '\n' + log.right(2000)));
}

QTEST_GUILESS_MAIN(TestDemoServerProcess)
#include "tst_demoserverprocess.moc"
