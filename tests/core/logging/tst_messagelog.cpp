/*
 * Checks MessageLog by passing messages to its handler and comparing the exact bytes that reach a
 * temporary output stream and the dated log files in a temporary folder. Output, clock and options
 * are set through static calls and outlast a single test, so init() sets the stream and clock anew
 * before each test row and cleanup() detaches them again. A typical test calls configure(), then
 * the handler, then reads the stream with output() and the files with fileText(). The clock stands
 * still at g_now, which makes whole lines comparable, time stamp included.
 */
#include <QtTest>

#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

#include "logging/messagelog.h"

namespace {

// The time the fake clock reports. Tests move it by assignment, and init() puts it back to
// kMorning.
QDateTime g_now;
QDateTime fixedNow() { return g_now; }

// Day, month, hour, minute and second all differ, and each needs a leading zero, so swapped fields
// or lost padding change the text: 5 March 2026, 7:08:09 and 12 ms must give kStamp.
const QDateTime kMorning(QDate(2026, 3, 5), QTime(7, 8, 9, 12));
const QString kStamp = QStringLiteral("05.03.26 07:08:09:012");

// Returns everything written to the stream so far. It can be called repeatedly, since each call
// starts again from the first byte.
QByteArray readAll(FILE *f)
{
    // The stream has just been written to, and C requires a flush or a reposition before the same
    // stream is read.
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, int(n));
    return bytes;
}

// The marker text tells a file that can't be opened from one that exists but is empty, so data
// rows can expect "<missing>" like any other content.
QByteArray fileText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

} // namespace

class TstMessageLog : public QObject
{
    Q_OBJECT

    FILE *m_out = nullptr;
    // Owns the log folder of the current test row. Destroying it deletes the folder with the logs
    // in it, so no row sees files of an earlier one.
    std::unique_ptr<QTemporaryDir> m_dir;

    QByteArray output() { return readAll(m_out); }
    QString folder() const { return m_dir->path(); }
    // Only the date part of t selects the file; the default matches the time init() sets.
    QString debugLog(const QDateTime &t = kMorning) const { return MessageLog::debugLogPath(folder(), t.date()); }
    QString errorLog(const QDateTime &t = kMorning) const { return MessageLog::errorLogPath(folder(), t.date()); }

    // The folder is passed even when toFile is false, so a test can show that the switch alone
    // keeps files from being written.
    void configure(int level, bool toFile)
    {
        MessageLog::Options o;
        o.level = level;
        o.toFile = toFile;
        o.folder = folder();
        MessageLog::configure(o);
    }

private slots:
    void init()
    {
        // tmpfile() opens for reading and writing in binary mode, so "\n" comes back unchanged,
        // and the file vanishes when it is closed.
        m_out = std::tmpfile();
        QVERIFY(m_out);
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        g_now = kMorning;
        MessageLog::setOutput(m_out);
        MessageLog::setClock(&fixedNow);
    }
    void cleanup()
    {
        // The stream must be detached before fclose(), and the options reset before the folder
        // goes, or a later message would still be aimed at a closed stream or a deleted folder.
        MessageLog::setOutput(nullptr);
        MessageLog::setClock(nullptr);
        MessageLog::configure(MessageLog::Options());
        std::fclose(m_out);
        m_out = nullptr;
        m_dir.reset();
    }

    // Level 0 lets warnings and worse through, 1 adds info, 2 adds debug and unknown types, and 3
    // adds a second line with the source location. Levels outside 0 to 3 act as the nearest end.
    void levelFilter_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");
        const QString none;
        // arg() applies to the literal alone, before the stamp is joined on: line("Info") gives
        // "05.03.26 07:08:09:012 [Info] hello\n".
        auto line = [](const char *name) { return kStamp + QStringLiteral(" [%1] hello\n").arg(QLatin1String(name)); };
        QTest::newRow("0-debug-dropped") << 0 << int(QtDebugMsg) << none;
        QTest::newRow("0-info-dropped") << 0 << int(QtInfoMsg) << none;
        QTest::newRow("0-warning") << 0 << int(QtWarningMsg) << line("Warning");
        QTest::newRow("0-critical") << 0 << int(QtCriticalMsg) << line("Critical");
        // The handler is called directly, not through qFatal(), so Qt does not abort the process
        // after a fatal message.
        QTest::newRow("0-fatal") << 0 << int(QtFatalMsg) << line("Fatal");
        QTest::newRow("1-debug-dropped") << 1 << int(QtDebugMsg) << none;
        QTest::newRow("1-info") << 1 << int(QtInfoMsg) << line("Info");
        // 42 is no QtMsgType value. Such a type is filtered like a debug message: dropped at 1,
        // written as "Other" at 2.
        QTest::newRow("1-unknown-type-dropped") << 1 << 42 << none;
        QTest::newRow("2-debug") << 2 << int(QtDebugMsg) << line("Debug");
        QTest::newRow("2-unknown-type-other") << 2 << 42 << line("Other");
        QTest::newRow("3-debug-with-location") << 3 << int(QtDebugMsg)
                                               << line("Debug") + QStringLiteral("   at 'src/x.cpp', line: 17\n");
        // The location line shows that 9 really behaves as 3; an info line alone would also appear
        // at 1 or 2.
        QTest::newRow("above-3-acts-as-3") << 9 << int(QtInfoMsg)
                                           << line("Info") + QStringLiteral("   at 'src/x.cpp', line: 17\n");
        // Both rows for -5 are needed: info is dropped as at 0, yet warnings are not silenced.
        QTest::newRow("below-0-acts-as-0") << -5 << int(QtInfoMsg) << none;
        QTest::newRow("below-0-still-warns") << -5 << int(QtWarningMsg) << line("Warning");
    }
    void levelFilter()
    {
        QFETCH(int, level);
        QFETCH(int, type);
        QFETCH(QString, expected);
        configure(level, false);
        // The function and category are given but must not show up in the output; only the file
        // and line do.
        const QMessageLogContext context("src/x.cpp", 17, "void f()", "default");
        MessageLog::handler(QtMsgType(type), context, QStringLiteral("hello"));
        // Comparing the whole output also catches an extra or repeated line.
        QCOMPARE(QString::fromUtf8(output()), expected);
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList());
    }

    // A message is dropped only when its text begins with exactly "libpng" in lower case. A
    // leading blank, other case, a shorter prefix or the word further on keeps it.
    void libpngRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("written");
        QTest::newRow("libpng-warning") << QStringLiteral("libpng warning: iCCP: known incorrect sRGB profile") << false;
        QTest::newRow("libpng-alone") << QStringLiteral("libpng") << false;
        QTest::newRow("blank-before-libpng") << QStringLiteral(" libpng warning") << true;
        QTest::newRow("upper-case") << QStringLiteral("LIBPNG warning") << true;
        QTest::newRow("shorter-prefix") << QStringLiteral("libpn") << true;
        QTest::newRow("libpng-in-middle") << QStringLiteral("[Icons] libpng failed") << true;
    }
    void libpngRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, written);
        // Level 3, file logging and a critical message would fill all three targets, so the text
        // alone can be the cause of a drop.
        configure(3, true);
        MessageLog::handler(QtCriticalMsg, QMessageLogContext(), text);
        // A search rather than an equality, because the stamp and the location line surround the
        // text at level 3.
        QCOMPARE(output().contains(text.toUtf8()), written);
        QCOMPARE(QFile::exists(debugLog()), written);
        QCOMPARE(QFile::exists(errorLog()), written);
    }

    void lineFormat_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tagged") << kMorning << QStringLiteral("[MainWindow] Reset")
                                << QStringLiteral("05.03.26 07:08:09:012 [Warning] [MainWindow] Reset\n");
        QTest::newRow("last-millisecond") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999))
                                          << QStringLiteral("x")
                                          << QStringLiteral("31.12.99 23:59:59:999 [Warning] x\n");
        // The "%1" inside the message must survive: a line built with chained arg() calls that put
        // the text in first would have it replaced by a later argument.
        QTest::newRow("non-ascii-and-percent") << kMorning << QStringLiteral("Связь %1 отсутствует")
                                               << QStringLiteral("05.03.26 07:08:09:012 [Warning] Связь %1 отсутствует\n");
        // An empty message still yields a line, with the blank after the type kept.
        QTest::newRow("empty-text") << kMorning << QString()
                                    << QStringLiteral("05.03.26 07:08:09:012 [Warning] \n");
    }
    void lineFormat()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        g_now = now;
        configure(0, false);
        MessageLog::handler(QtWarningMsg, QMessageLogContext(), text);
        QCOMPARE(QString::fromUtf8(output()), expected);
    }

    void locationWithoutContext()
    {
        configure(3, false);
        MessageLog::handler(QtDebugMsg, QMessageLogContext(), QStringLiteral("x"));
        QCOMPARE(QString::fromUtf8(output()), kStamp + QStringLiteral(" [Debug] x\n   at '', line: 0\n"));
    }

    // The debug log takes each message that passes the level, the error log only warnings and
    // worse. The location line goes to the debug log alone, so at level 3 a warning is two lines
    // there and one line in the error log.
    void files_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("toFile");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("debugText");
        QTest::addColumn<QByteArray>("errorText");
        const QByteArray missing("<missing>");
        const QByteArray at("   at 'a.cpp', line: 3\n");
        auto line = [](const char *name) { return kStamp.toUtf8() + " [" + name + "] m\n"; };
        QTest::newRow("warning-at-3-location-in-debug-only")
            << 3 << true << int(QtWarningMsg) << line("Warning") + at << line("Warning");
        QTest::newRow("critical-at-0") << 0 << true << int(QtCriticalMsg) << line("Critical") << line("Critical");
        QTest::newRow("fatal-at-0") << 0 << true << int(QtFatalMsg) << line("Fatal") << line("Fatal");
        // The error log must be absent, not merely empty: a file is created only when it has a
        // line to take.
        QTest::newRow("info-no-error-file") << 1 << true << int(QtInfoMsg) << line("Info") << missing;
        QTest::newRow("debug-at-3-no-error-file") << 3 << true << int(QtDebugMsg) << line("Debug") + at << missing;
        QTest::newRow("dropped-makes-no-file") << 0 << true << int(QtDebugMsg) << missing << missing;
        QTest::newRow("file-logging-off-critical") << 3 << false << int(QtCriticalMsg) << missing << missing;
    }
    void files()
    {
        QFETCH(int, level);
        QFETCH(bool, toFile);
        QFETCH(int, type);
        QFETCH(QByteArray, debugText);
        QFETCH(QByteArray, errorText);
        configure(level, toFile);
        MessageLog::handler(QtMsgType(type), QMessageLogContext("a.cpp", 3, "f", "c"), QStringLiteral("m"));
        QCOMPARE(fileText(debugLog()), debugText);
        QCOMPARE(fileText(errorLog()), errorText);
        // File names carry a four-digit year, unlike the two-digit one in the line stamp.
        QCOMPARE(QFileInfo(debugLog()).fileName(), QStringLiteral("debug_05-03-2026.log"));
        QCOMPARE(QFileInfo(errorLog()).fileName(), QStringLiteral("errors_05-03-2026.log"));
    }

    // The second message must add to the file rather than replace it.
    void filesAppend()
    {
        configure(0, true);
        MessageLog::handler(QtWarningMsg, QMessageLogContext(), QStringLiteral("one"));
        MessageLog::handler(QtWarningMsg, QMessageLogContext(), QStringLiteral("two"));
        const QByteArray both = kStamp.toUtf8() + " [Warning] one\n" + kStamp.toUtf8() + " [Warning] two\n";
        QCOMPARE(fileText(debugLog()), both);
        QCOMPARE(fileText(errorLog()), both);
    }

    // configure() runs once, before both messages, so the file has to be chosen from the clock at
    // each message and not from the day logging was set up.
    void dayChangesAtMidnight()
    {
        configure(0, true);
        const QDateTime before(QDate(2026, 12, 31), QTime(23, 59, 59, 999));
        // One millisecond after 31.12.26 23:59:59:999 is 01.01.27 00:00:00:000, which changes day,
        // month and year together.
        const QDateTime after = before.addMSecs(1);
        g_now = before;
        MessageLog::handler(QtWarningMsg, QMessageLogContext(), QStringLiteral("old year"));
        g_now = after;
        MessageLog::handler(QtWarningMsg, QMessageLogContext(), QStringLiteral("new year"));
        QCOMPARE(fileText(debugLog(before)), QByteArray("31.12.26 23:59:59:999 [Warning] old year\n"));
        QCOMPARE(fileText(debugLog(after)), QByteArray("01.01.27 00:00:00:000 [Warning] new year\n"));
        QCOMPARE(QFileInfo(debugLog(after)).fileName(), QStringLiteral("debug_01-01-2027.log"));
    }

    void unopenableFileIsSkipped_data()
    {
        QTest::addColumn<bool>("blockDebug");
        QTest::newRow("debug-log-blocked") << true;
        QTest::newRow("error-log-blocked") << false;
    }
    // One log that can't be opened must cost neither the other log nor the output stream their
    // line.
    void unopenableFileIsSkipped()
    {
        QFETCH(bool, blockDebug);
        configure(0, true);
        // A folder in the file's place makes the open fail.
        const QString blocked = blockDebug ? debugLog() : errorLog();
        const QString other = blockDebug ? errorLog() : debugLog();
        QVERIFY(QDir().mkpath(blocked));
        MessageLog::handler(QtCriticalMsg, QMessageLogContext(), QStringLiteral("still here"));
        const QByteArray line = kStamp.toUtf8() + " [Critical] still here\n";
        QCOMPARE(output(), line);
        QCOMPARE(fileText(other), line);
    }

    void missingFolderKeepsStandardOutput()
    {
        MessageLog::Options o;
        o.level = 0;
        o.toFile = true;
        o.folder = folder() + QStringLiteral("/no/such/folder");
        MessageLog::configure(o);
        MessageLog::handler(QtWarningMsg, QMessageLogContext(), QStringLiteral("w"));
        QCOMPARE(output(), kStamp.toUtf8() + " [Warning] w\n");
        // The handler must not create the missing folder.
        QCOMPARE(QFileInfo::exists(o.folder), false);
    }

    // With an empty folder the path helper yields a file directly under "/", so file logging has
    // to be skipped although toFile is on.
    void emptyFolderWritesNoFile()
    {
        MessageLog::Options o;
        o.toFile = true;
        MessageLog::configure(o);
        const QString rootFile = MessageLog::debugLogPath(QString(), kMorning.date());
        QCOMPARE(QFileInfo(rootFile).absolutePath(), QStringLiteral("/"));
        // The file may already be there from elsewhere, so the test compares its presence before
        // and after instead of demanding that it is absent.
        const bool existed = QFile::exists(rootFile);
        MessageLog::handler(QtCriticalMsg, QMessageLogContext(), QStringLiteral("c"));
        const bool exists = QFile::exists(rootFile);
        if (exists && !existed)
            QFile::remove(rootFile);
        // Checked after the removal, because a failing QCOMPARE returns at once and would leave
        // the stray file behind.
        QCOMPARE(exists, existed);
        QCOMPARE(output(), kStamp.toUtf8() + " [Critical] c\n");
    }

    // Six threads log 300 messages each at the same time; in all three targets each line must
    // arrive whole, and each thread's lines in order.
    void threadsNeverInterleaveLines()
    {
        MessageLog::setClock(nullptr);
        configure(0, true);
        const int threads = 6;
        const int perThread = 300;
        // Long lines make it likelier that a write split in two shows up as a broken line.
        const QString filler(200, QLatin1Char('x'));
        std::vector<std::unique_ptr<QThread>> workers;
        for (int t = 0; t < threads; ++t) {
            // t and filler are captured by value, as the loop moves on while the thread runs.
            // perThread needs no capture, being a constant.
            workers.emplace_back(QThread::create([t, filler] {
                for (int i = 0; i < perThread; ++i) {
                    MessageLog::handler(QtWarningMsg, QMessageLogContext(),
                                        QStringLiteral("T%1-%2-%3-end").arg(t).arg(i).arg(filler));
                }
            }));
            workers.back()->start();
        }
        // All threads must have ended before the stream and files are read.
        for (auto &w : workers)
            QVERIFY(w->wait(30000));

        // The day may have changed during the run: gather every file.
        const QRegularExpression shape(QStringLiteral(
            "^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d \\[Warning\\] T(\\d)-(\\d+)-x{200}-end$"));
        // QCOMPARE and QFAIL return from this lambda only, so after a failure in one target the
        // remaining ones are still checked.
        auto check = [&](const QByteArray &text, const char *what) {
            const QList<QByteArray> lines = text.split('\n');
            // Each of the 6 * 300 = 1800 lines ends in a newline, so split() gives 1801 pieces,
            // the last one empty.
            QCOMPARE(lines.size(), threads * perThread + 1);
            QCOMPARE(lines.last(), QByteArray());
            // next[t] is the message number expected next from thread t. Together with the total
            // count this rules out lost and repeated lines too.
            QVector<int> next(threads, 0);
            for (int i = 0; i < lines.size() - 1; ++i) {
                const QRegularExpressionMatch m = shape.match(QString::fromUtf8(lines.at(i)));
                if (!m.hasMatch())
                    QFAIL(qPrintable(QStringLiteral("%1 line %2 broken: %3").arg(QLatin1String(what)).arg(i).arg(QString::fromUtf8(lines.at(i)))));
                // The pattern takes a single digit here, which fits thread numbers 0 to 5; ten or
                // more threads would need a wider one.
                const int t = m.captured(1).toInt();
                // Each thread's own lines keep their order.
                QCOMPARE(m.captured(2).toInt(), next[t]);
                ++next[t];
            }
        };
        QByteArray debugAll;
        QByteArray errorAll;
        for (const QString &name : QDir(folder()).entryList({QStringLiteral("debug_*.log")}, QDir::Files, QDir::Name))
            debugAll += fileText(folder() + QLatin1Char('/') + name);
        for (const QString &name : QDir(folder()).entryList({QStringLiteral("errors_*.log")}, QDir::Files, QDir::Name))
            errorAll += fileText(folder() + QLatin1Char('/') + name);
        check(debugAll, "debug log");
        check(errorAll, "error log");
        check(output(), "standard output");
    }

    void installedHandlerReceivesQtMessages()
    {
        configure(0, false);
        // Installing with level 1 must override the level 0 set just above, or the info message
        // would be dropped.
        MessageLog::Options o;
        o.level = 1;
        const QtMessageHandler previous = MessageLog::install(o);
        qDebug("[Test] not shown");
        qInfo("[Test] shown %d", 7);
        // The former handler is put back before the comparison, so a failure can't leave
        // MessageLog installed for later tests.
        qInstallMessageHandler(previous);
        QCOMPARE(QString::fromUtf8(output()), kStamp + QStringLiteral(" [Info] [Test] shown 7\n"));
    }

    // An invalid QVariant means the key is left out of the settings. Text values matter because an
    // INI file gives its values back as strings.
    void optionsFromSettings_data()
    {
        QTest::addColumn<QVariant>("verbose");
        QTest::addColumn<QVariant>("logToFile");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("toFile");
        QTest::newRow("absent-defaults") << QVariant() << QVariant() << 0 << false;
        QTest::newRow("level-2-files-on") << QVariant(2) << QVariant(true) << 2 << true;
        QTest::newRow("text-values") << QVariant(QStringLiteral("3")) << QVariant(QStringLiteral("true")) << 3 << true;
        QTest::newRow("too-high-clamped") << QVariant(99) << QVariant(false) << 3 << false;
        QTest::newRow("negative-clamped") << QVariant(-1) << QVariant() << 0 << false;
        // Text that is no number converts to 0, the level that still writes warnings.
        QTest::newRow("garbage-level-reads-0") << QVariant(QStringLiteral("loud")) << QVariant(QStringLiteral("false")) << 0 << false;
    }
    void optionsFromSettings()
    {
        QFETCH(QVariant, verbose);
        QFETCH(QVariant, logToFile);
        QFETCH(int, level);
        QFETCH(bool, toFile);
        // The settings live in the temporary folder, so no row sees the keys of another or touches
        // real settings.
        QSettings settings(folder() + QStringLiteral("/options.ini"), QSettings::IniFormat);
        if (verbose.isValid())
            settings.setValue(QStringLiteral("Verbose"), verbose);
        if (logToFile.isValid())
            settings.setValue(QStringLiteral("LogToFile"), logToFile);
        const MessageLog::Options o = MessageLog::optionsFrom(settings);
        QCOMPARE(o.level, level);
        QCOMPARE(o.toFile, toFile);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstMessageLog)
#include "tst_messagelog.moc"
