/*
 * Checks the start-up decisions of Startup one by one: rewriting stored settings, choosing how
 * OpenGL and Quick draw, probing OpenGL in a separate process, making the data folder and showing
 * the error boxes. Most checks are table-driven, a slot ending in _data supplying rows that the
 * slot of the same name fetches by column name. Settings tests work on an ini file in a temporary
 * folder, so no row sees what another stored. The probe is covered in three steps: its report as
 * text, a shell standing in for the process, then the real program. The application name must be
 * set before the tests run, because the standard data path is built from it.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "startup/startup.h"

// Qt Test calls the private slots in the order they are declared and runs a table-driven one once
// per row. A row's column types must match its QFETCH types exactly, which is why the tables spell
// out QVariant, QByteArray and int casts.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void migrations_data();
    void migrations();
    void droppedKeysGo();
    void settingsFileIsTheApplicationsOwn();
    void openGlDecision_data();
    void openGlDecision();
    void quickInSoftware_data();
    void quickInSoftware();
    void probeReportReadsBack_data();
    void probeReportReadsBack();
    void probeApart_data();
    void probeApart();
    void programAnswersTheProbe();
    void dataFolder_data();
    void dataFolder();
    void dataFolderFailureBoxEndsWithOne();
    void criticalBoxDoesNotBlock();
    void missingSslSwitchesMapProvidersOff_data();
    void missingSslSwitchesMapProvidersOff();
};

void TestStartup::migrations_data()
{
    // An invalid QVariant in host or mask means the key is not stored beforehand; in the expected
    // columns it means the key must be absent afterwards.
    QTest::addColumn<QString>("version");  // empty: no "Version" stored
    QTest::addColumn<QVariant>("host");
    QTest::addColumn<QVariant>("mask");
    QTest::addColumn<QVariant>("expectedHost");
    QTest::addColumn<QVariant>("expectedMask");

    const QString old = Startup::oldDefaultHost();
    const QString url = Startup::defaultServerUrl();
    QTest::newRow("first-start-writes-nothing") << QString() << QVariant() << QVariant() << QVariant() << QVariant();
    // Together with the 2.0.10 row this brackets the host rule: 2.0.7 is old enough for the
    // replacement, 2.0.10 is not.
    QTest::newRow("old-host-replaced") << "2.0.7" << QVariant(old) << QVariant() << QVariant(url) << QVariant();
    // The stored host may be a list separated by semicolons; just the old default inside it
    // changes, and the neighbours a and b keep their places.
    QTest::newRow("old-host-inside-list-replaced")
        << "1.5" << QVariant(QStringLiteral("a;%1;b").arg(old)) << QVariant()
        << QVariant(QStringLiteral("a;%1;b").arg(url)) << QVariant();
    QTest::newRow("other-host-written-back-unchanged")
        << "2.0.0" << QVariant(QStringLiteral("my.server")) << QVariant() << QVariant(QStringLiteral("my.server")) << QVariant();
    // Versions compare number by number. As plain text "2.0.10" would sort before "2.0.8", and the
    // old host would be replaced here.
    QTest::newRow("2.0.10-is-not-below-2.0.8") << "2.0.10" << QVariant(old) << QVariant() << QVariant(old) << QVariant();
    // The two bits are 0x80 (128) and 0x100 (256), so 5 becomes 5 + 128 + 256 = 389.
    QTest::newRow("mask-5-from-2.1.0-gains-both-bits") << "2.1.0" << QVariant() << QVariant(5) << QVariant() << QVariant(389);
    QTest::newRow("2.1-counts-as-2.1.0") << "2.1" << QVariant() << QVariant(1) << QVariant() << QVariant(1 | 0x80 | 0x100);
    // The bits have separate version limits: from 2.1.5 the mask 1 gains 256 and becomes 257,
    // while 0x80 is no longer added.
    QTest::newRow("mask-from-2.1.5-gains-0x100-only") << "2.1.5" << QVariant() << QVariant(1) << QVariant() << QVariant(0x101);
    // Version 2.0.0 is old enough for both bits, yet a mask of 0 stays 0 instead of becoming 384.
    QTest::newRow("mask-0-left-alone") << "2.0.0" << QVariant() << QVariant(0) << QVariant() << QVariant(0);
    QTest::newRow("current-version-untouched") << "2.4.0" << QVariant(old) << QVariant(5) << QVariant(old) << QVariant(5);
    // An unreadable version counts as older than every limit, so both bits are added: 2 + 128 +
    // 256 = 386.
    QTest::newRow("garbage-version-reads-as-zero") << "x.y" << QVariant() << QVariant(2) << QVariant() << QVariant(2 | 0x80 | 0x100);
}

void TestStartup::migrations()
{
    QFETCH(QString, version);
    QFETCH(QVariant, host);
    QFETCH(QVariant, mask);
    QFETCH(QVariant, expectedHost);
    QFETCH(QVariant, expectedMask);

    QTemporaryDir dir;
    // Declared after the folder and so destroyed before it: QSettings writes pending values when
    // it is destroyed, and the folder must still exist then.
    QSettings settings(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    if (!version.isEmpty())
        settings.setValue(QStringLiteral("Version"), version);
    if (host.isValid())
        settings.setValue(QStringLiteral("Host"), host);
    if (mask.isValid())
        settings.setValue(QStringLiteral("DevicesTab/DeviceStatusMask"), mask);

    Startup::migrateSettings(settings);

    QCOMPARE(settings.value(QStringLiteral("Host")).toString(), expectedHost.toString());
    // The value alone can't tell a missing key from an empty one, as both read as an empty string.
    // The same holds below for the mask, where a missing key and a stored 0 both read as 0.
    QCOMPARE(settings.contains(QStringLiteral("Host")), expectedHost.isValid());
    QCOMPARE(settings.value(QStringLiteral("DevicesTab/DeviceStatusMask")).toInt(), expectedMask.toInt());
    QCOMPARE(settings.contains(QStringLiteral("DevicesTab/DeviceStatusMask")), expectedMask.isValid());
}

void TestStartup::droppedKeysGo()
{
    // The place the important notice's window was dragged to, written by
    // this very release before the notice got its band.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    // At this version the host and mask migrations change nothing, so the removal checked here
    // does not depend on an older version being stored.
    settings.setValue(QStringLiteral("Version"), QStringLiteral("2.4.0"));
    settings.setValue(QStringLiteral("FloatingWindows/importantNoticeWindow"), QPoint(40, -60));
    settings.setValue(QStringLiteral("Notices/Sound"), true);
    Startup::migrateSettings(settings);
    QCOMPARE(settings.contains(QStringLiteral("FloatingWindows/importantNoticeWindow")), false);
    // An ini group exists only through its keys, so it disappears with the last one; a leftover
    // key in the group would show here.
    QCOMPARE(settings.childGroups().contains(QStringLiteral("FloatingWindows")), false);
    QCOMPARE(settings.value(QStringLiteral("Notices/Sound")).toBool(), true);
}

void TestStartup::settingsFileIsTheApplicationsOwn()
{
    // main opens the file before the application name is set; every other
    // component opens it under the application data folder afterwards.
    QCOMPARE(QFileInfo(Startup::settingsFilePath()).absoluteFilePath(),
             QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                       + QStringLiteral("/options.ini")).absoluteFilePath());
}

void TestStartup::openGlDecision_data()
{
    QTest::addColumn<bool>("probePassed");
    QTest::addColumn<bool>("software");
    QTest::addColumn<int>("expected");
    QTest::newRow("passed-hardware") << true << false << int(Startup::OpenGlDecision::Continue);
    QTest::newRow("passed-software") << true << true << int(Startup::OpenGlDecision::Continue);
    QTest::newRow("failed-hardware-relaunches") << false << false << int(Startup::OpenGlDecision::Relaunch);
    // Software rendering is what a relaunch would switch to, so a second failure there has to
    // carry on; relaunching again would loop.
    QTest::newRow("failed-software-never-relaunches-again") << false << true << int(Startup::OpenGlDecision::ContinueDegraded);
}

void TestStartup::openGlDecision()
{
    QFETCH(bool, probePassed);
    QFETCH(bool, software);
    QFETCH(int, expected);
    QCOMPARE(int(Startup::openGlDecision(probePassed, software)), expected);
}

void TestStartup::quickInSoftware_data()
{
    QTest::addColumn<QByteArray>("renderer");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<bool>("software");
    // The two answers differ on purpose: software says whether the program itself must switch
    // Quick over, rasterWidgets whether its windows can do without OpenGL. They part when the
    // environment has already chosen software.
    QTest::addColumn<bool>("rasterWidgets");
    QTest::newRow("mesa-llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << QByteArray() << true << true;
    QTest::newRow("mesa-softpipe") << QByteArray("softpipe") << QByteArray() << true << true;
    QTest::newRow("old-swrast") << QByteArray("Software Rasterizer") << QByteArray() << true << true;
    QTest::newRow("windows-basic") << QByteArray("Microsoft Basic Render Driver") << QByteArray() << true << true;
    QTest::newRow("gpu") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << QByteArray() << false << false;
    // An empty renderer name means nothing is known about the driver, and that does not count as
    // software.
    QTest::newRow("no-context") << QByteArray() << QByteArray() << false << false;
    // The environment wins over the renderer's name: llvmpipe alone gives true for both answers,
    // with "opengl" set both are false.
    QTest::newRow("environment-chose-opengl") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << QByteArray("opengl")
                                              << false << false;
    // The environment's own choice stands; its windows need no OpenGL either.
    QTest::newRow("environment-chose-software") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)")
                                                << QByteArray("software") << false << true;
}

void TestStartup::quickInSoftware()
{
    QFETCH(QByteArray, renderer);
    QFETCH(QByteArray, environment);
    QFETCH(bool, software);
    QFETCH(bool, rasterWidgets);
    QCOMPARE(Startup::drawQuickInSoftware(renderer, environment), software);
    QCOMPARE(Startup::rasterWidgetsOnly(renderer, environment), rasterWidgets);
}

void TestStartup::probeReportReadsBack_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QByteArray>("renderer");
    Startup::OpenGlProbe good;
    good.passed = true;
    good.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    QTest::newRow("written") << Startup::openGlProbeReport(good) << true << good.renderer;
    // The verdict is left at its default, which has to be false for this row to hold.
    Startup::OpenGlProbe failed;
    // The report is read line by line, so a line break inside the name has to become a space;
    // otherwise "lines" would land on a line of its own.
    failed.renderer = "two\nlines";
    QTest::newRow("failed-renderer-on-one-line") << Startup::openGlProbeReport(failed) << false
                                                 << QByteArray("two lines");
    QTest::newRow("windows-line-ends") << QByteArray("passed 1\r\nrenderer gpu\r\n") << true << QByteArray("gpu");
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
    // Without a valid verdict the renderer is dropped as well. A verdict of 0 is valid, which is
    // why the failed row above keeps its name.
    QTest::newRow("no-verdict") << QByteArray("renderer gpu\n") << false << QByteArray();
    QTest::newRow("odd-verdict") << QByteArray("passed yes\nrenderer gpu\n") << false << QByteArray();
}

void TestStartup::probeReportReadsBack()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, passed);
    QFETCH(QByteArray, renderer);
    const Startup::OpenGlProbe probe = Startup::readOpenGlProbeReport(report);
    QCOMPARE(probe.passed, passed);
    QCOMPARE(probe.renderer, renderer);
}

// The probe process stood in for by a shell: what it may do and what the
// program makes of it.
void TestStartup::probeApart_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QByteArray>("renderer");
    // The doubled backslashes leave \n for the shell's printf to turn into line ends. The text
    // sent to standard error must not get into the report.
    QTest::newRow("report") << "echo 'context made' >&2; printf 'passed 1\\nrenderer llvmpipe\\n'" << true << true
                            << QByteArray("llvmpipe");
    QTest::newRow("failed-probe") << "printf 'passed 0\\nrenderer \\n'" << true << false << QByteArray();
    // $$ is the shell's own process id, so it kills itself after reporting success. How the
    // process ends outweighs what it printed, here and in the row with exit code 3.
    QTest::newRow("driver-crashed") << "printf 'passed 1\\n'; kill -SEGV $$" << true << false << QByteArray();
    QTest::newRow("error-exit") << "printf 'passed 1\\nrenderer gpu\\n'; exit 3" << true << false << QByteArray();
    QTest::newRow("no-report") << "echo hello" << true << false << QByteArray();
    QTest::newRow("hangs") << "sleep 30" << true << false << QByteArray();
    // The empty script selects a program path that can't be started.
    QTest::newRow("not-started") << QString() << false << false << QByteArray();
}

void TestStartup::probeApart()
{
    QFETCH(QString, script);
    QFETCH(bool, started);
    QFETCH(bool, passed);
    QFETCH(QByteArray, renderer);
    const QString program = script.isEmpty() ? QStringLiteral("/nonexistent/probe") : QStringLiteral("/bin/sh");
    QElapsedTimer clock;
    clock.start();
    const std::optional<Startup::OpenGlProbe> probe = Startup::probeOpenGlApart(program, {"-c", script}, 1000);
    // The limit given to the probe is 1000 ms and the hanging script sleeps for 30 s; staying
    // under 10 s proves the wait is cut short, with room for a slow machine.
    QVERIFY(clock.elapsed() < 10000);
    // An empty optional means the process could not be started. One that started and then crashed,
    // hung or said nothing gives a value with passed false.
    QCOMPARE(probe.has_value(), started);
    // Reading an empty optional is undefined, so the not-started row ends here.
    if (!probe)
        return;
    QCOMPARE(probe->passed, passed);
    QCOMPARE(probe->renderer, renderer);
}

// The program started with the probe's argument only probes: it opens no
// window and reports whatever its platform offers, a context or none.
void TestStartup::programAnswersTheProbe()
{
    QProcess process;
    process.start(QStringLiteral(QUILLMAR_PROGRAM), {QString::fromLatin1(Startup::OpenGlProbeArgument)});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The exit code is 0 even when no context could be made: the verdict is in the report, and
    // probeApart's error-exit row shows that another code would discard it.
    QCOMPARE(process.exitCode(), 0);
    const QByteArray report = process.readAllStandardOutput();
    QVERIFY2(report.startsWith("passed "), report.constData());
    // Reading the report and writing it again must give the same bytes, so a stray line on
    // standard output that the reader skips would fail here.
    QCOMPARE(Startup::openGlProbeReport(Startup::readOpenGlProbeReport(report)), report);
}

void TestStartup::dataFolder_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("made");
    QTest::newRow("new-folder") << "Quillmar" << true;
    QTest::newRow("existing-folder") << "." << true;
    QTest::newRow("under-a-file") << "file/Quillmar" << false;
    // Just the last folder of the path is created, not its missing parents.
    QTest::newRow("parent-missing") << "missing/Quillmar" << false;
}

void TestStartup::dataFolder()
{
    QFETCH(QString, relative);
    QFETCH(bool, made);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = dir.filePath(relative);
    QCOMPARE(Startup::makeDataFolder(path), made);
    // The disk has to agree with the returned value, also where nothing could be made.
    QCOMPARE(QFileInfo(path).isDir(), made);
}

void TestStartup::dataFolderFailureBoxEndsWithOne()
{
    QMessageBox *box = Startup::openDataFolderFailureBox();
    QCOMPARE(box->windowTitle(), QStringLiteral("Критическая ошибка"));
    QCOMPARE(box->text(), QStringLiteral("Нет прав доступа, обратитесь к администратору"));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(int(box->standardButtons()), int(QMessageBox::Ok));
    // The click has to come from inside the event loop, since an exit requested before exec()
    // starts has no effect. The timer fires once the loop runs, and closing the box ends the loop
    // with 1.
    QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
    QCOMPARE(QCoreApplication::exec(), 1);
}

// The box the program gives its caches for critical messages.
void TestStartup::criticalBoxDoesNotBlock()
{
    const QString text = QStringLiteral("Ошибка подключения локальной БД, обратитесь к администратору.");
    int dismissed = 0;
    Startup::showCriticalBox(text, [&dismissed] { ++dismissed; });
    // The test gets no pointer to the box, so it looks for it among the application's top-level
    // windows.
    QMessageBox *box = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *candidate = qobject_cast<QMessageBox *>(widget))
            box = candidate;
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Критическая ошибка"));
    QCOMPARE(box->text(), text);
    QCOMPARE(box->icon(), QMessageBox::Critical);
    // Still 0 after the call has returned: the box is open and the caller was not held up waiting
    // for an answer.
    QCOMPARE(dismissed, 0);
    box->button(QMessageBox::Ok)->click();
    // click() emits its signals directly, so the callback has run by now without an event loop.
    QCOMPARE(dismissed, 1);
}

void TestStartup::missingSslSwitchesMapProvidersOff_data()
{
    QTest::addColumn<bool>("ssl");
    QTest::newRow("ssl-available") << true;
    QTest::newRow("ssl-missing") << false;
}

void TestStartup::missingSslSwitchesMapProvidersOff()
{
    QFETCH(bool, ssl);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    Startup::recordSslSupport(settings, ssl);
    // The stored flags are negative, hence the inversion. A missing key also reads as false, so
    // the row with SSL accepts either a stored false or no key.
    QCOMPARE(settings.value(QStringLiteral("Map/NoYandex")).toBool(), !ssl);
    QCOMPARE(settings.value(QStringLiteral("Map/NoGoogle")).toBool(), !ssl);
}

// Written out instead of using QTEST_MAIN so that the application name is in place before the
// first test. A QApplication is needed for the message boxes, and the returned number of failures
// becomes the exit code.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
