/*
 * Runs ReportOpener against real child processes and watches its signals to see how each run
 * ended. Each row of the table gives a shell script, a viewer and the one signal expected from
 * them, with the job number and a path or error text as its arguments. A separate test covers the
 * environment given to the generator and a program that cannot be started.
 */
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "reports/reportopener.h"

// The generator run and the opening of what it wrote, with a shell standing
// in for the generator and "true"/"false" for the desktop's viewer.
class TstReportOpener : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void generatorIsToldNotToOpen();
};

void TstReportOpener::outcomes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("detail");

    // %1 stands for the written file.
    QTest::newRow("written-and-opened") << "echo 'log line'; echo '%1'" << "true" << "opened" << "%1";
    QTest::newRow("written-viewer-fails") << "echo '%1'" << "false" << "notOpened" << "%1";
    QTest::newRow("written-no-viewer") << "echo '%1'" << "" << "notOpened" << "%1";
    QTest::newRow("viewer-missing") << "echo '%1'" << "/nonexistent/xdg-open" << "notOpened" << "%1";
    // The script prints to stderr and exits with 3; the expected detail is that text without the
    // newline echo adds.
    QTest::newRow("generator-fails") << "echo 'the output folder does not exist' >&2; exit 3" << "true"
                                     << "failed" << "the output folder does not exist";
    // The script exits with 0, but the path it prints, the file name plus ".gone", is not on disk,
    // so success of the process alone is not enough.
    QTest::newRow("printed-path-missing") << "echo '%1.gone'" << "true" << "failed" << "";
    QTest::newRow("nothing-printed") << "true" << "true" << "failed" << "";
    // The shell kills itself, so the process ends by a signal and not with an exit code.
    QTest::newRow("generator-crashes") << "kill -9 $$" << "true" << "failed" << "";
}

void TstReportOpener::outcomes()
{
    QFETCH(QString, script);
    QFETCH(QString, viewer);
    QFETCH(QString, outcome);
    QFETCH(QString, detail);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Отчет (Камаз 1).pdf"));
    QFile written(file);
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.close();

    ReportOpener opener;
    // A bare name such as "true" is looked up in PATH. An empty string and an absolute path go
    // through unchanged, so the rows without a usable viewer reach the opener as written.
    opener.setViewer(viewer.isEmpty() || viewer.startsWith(QLatin1Char('/')) ? viewer
                                                                             : QStandardPaths::findExecutable(viewer));
    QSignalSpy opened(&opener, &ReportOpener::opened);
    QSignalSpy notOpened(&opener, &ReportOpener::notOpened);
    QSignalSpy failed(&opener, &ReportOpener::generatorFailed);
    QSignalSpy startFailed(&opener, &ReportOpener::startFailed);
    // The single quotes in the scripts keep the spaces and parentheses of the file name from being
    // read by the shell.
    opener.run(7, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString(script).replace(QStringLiteral("%1"), file)});
    // Counting all four signals together ends the wait on a wrong outcome too, so it fails at the
    // checks below and not by timeout.
    QTRY_COMPARE_WITH_TIMEOUT(opened.size() + notOpened.size() + failed.size() + startFailed.size(), 1, 5000);

    QSignalSpy *spy = outcome == QLatin1String("opened") ? &opened
                      : outcome == QLatin1String("notOpened") ? &notOpened : &failed;
    QCOMPARE(spy->size(), 1);
    QCOMPARE(spy->first().at(0).toInt(), 7);
    QCOMPARE(spy->first().at(1).toString(), QString(detail).replace(QStringLiteral("%1"), file));
}

void TstReportOpener::generatorIsToldNotToOpen()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.html"));
    ReportOpener opener;
    opener.setViewer(QStandardPaths::findExecutable(QStringLiteral("true")));
    QSignalSpy opened(&opener, &ReportOpener::opened);
    // The file is written only when the generator would not open it itself.
    opener.run(1, QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"),
                QStringLiteral("[ \"$REPORTER_NO_OPEN\" = 1 ] && : > '%1' && echo '%1'").arg(file)});
    QVERIFY(opened.wait(5000));
    QCOMPARE(opened.first().at(1).toString(), file);

    // The same opener is used for a second run; the number 2 shows that the signal belongs to this
    // run and not to run 1.
    QSignalSpy startFailed(&opener, &ReportOpener::startFailed);
    opener.run(2, dir.filePath(QStringLiteral("no-such-program")), {});
    QVERIFY(startFailed.wait(5000));
    QCOMPARE(startFailed.first().at(0).toInt(), 2);
}

QTEST_MAIN(TstReportOpener)
#include "tst_reportopener.moc"
