/*
 * Feeds rows and markers to the latency probe and compares the log with the expected lines, each
 * made of a kind, an id, an event time in seconds and a closing time stamp. The calls are made
 * directly, and the log is read after a flush or after the probe is stopped. As the probe is
 * called without an instance, its state is shared by the tests and reset after each one.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "logging/latencyprobe.h"

namespace {

// The lines of the log without their time stamps, which are checked apart.
QStringList stampedLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        // A line without exactly four fields or a plausible stamp is kept with a prefix, so the
        // comparison fails and shows it.
        const bool stamped = fields.size() == 4 && fields.at(3).toLongLong() > 1600000000000;
        lines.append(QString::fromLatin1(stamped ? fields.mid(0, 3).join(' ') : "unstamped: " + line));
    }
    return lines;
}

QJsonObject marker(int id, const QString &shownTime)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("tm_event"), shownTime}, {QStringLiteral("lon"), 49.1}};
}

}

// The benchmark's stamps: a state row and the markers the page ran are
// written as given, anything else is left out, and nothing is written unless
// a log was started.
class TestLatencyProbe : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { LatencyProbe::start(QString()); }

    void writesRowsAndMarkers_data();
    void writesRowsAndMarkers();
    void silentWhenNotStarted();
    void unwritablePathLeavesItOff();
};

void TestLatencyProbe::writesRowsAndMarkers_data()
{
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<QJsonArray>("markers");
    QTest::addColumn<int>("timeOffset");
    QTest::addColumn<QStringList>("expected");

    // Both forms name the same moment: 04:00:00Z on that day is 1765771200 seconds.
    QTest::newRow("state-row-and-marker")
        << QJsonObject{{"tm_event", 1765771200.0}, {"lon", 49.1}}
        << QJsonArray{marker(7, "2025-12-15T04:00:00Z")} << 0
        << QStringList{"row 7 1765771200", "marker 7 1765771200"};
    // The offset is taken off the shown time: 07:00:00 less 10800 seconds is 04:00:00, hence
    // 1765771200 again.
    QTest::newRow("marker-time-shifted-by-offset")
        << QJsonObject{{"tm_event", 1765771200.0}}
        << QJsonArray{marker(7, "2025-12-15T07:00:00Z"), marker(9, "2025-12-15T07:00:05Z")} << 3 * 3600
        << QStringList{"row 7 1765771200", "marker 7 1765771200", "marker 9 1765771205"};
    // The row has no tm_event and two entries cannot be read, yet marker 8 after them must still
    // be written.
    QTest::newRow("sensors-row-and-unreadable-marker-left-out")
        << QJsonObject{{"sensors", QJsonArray{}}}
        << QJsonArray{marker(7, "not a time"), QJsonValue(42), marker(8, "2025-12-15T04:00:00Z")} << 0
        << QStringList{"marker 8 1765771200"};
    // The digits are right but the JSON value is a string, and only a number counts as a row's
    // event time.
    QTest::newRow("event-time-as-text-left-out")
        << QJsonObject{{"tm_event", "1765771200"}} << QJsonArray{} << 0 << QStringList{};
}

void TestLatencyProbe::writesRowsAndMarkers()
{
    QFETCH(QJsonObject, row);
    QFETCH(QJsonArray, markers);
    QFETCH(int, timeOffset);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("latency.log"));
    QVERIFY(LatencyProbe::start(path));
    QVERIFY(LatencyProbe::enabled());

    LatencyProbe::rowUpdated(7, row);
    LatencyProbe::markersShown(markers, timeOffset);
    // A reader sees the lines while the probe is still on, once flushed.
    LatencyProbe::flush();
    // A missing file counts as no lines here, since the last data row writes nothing; stampedLines
    // would report it as <missing>.
    QCOMPARE(QFileInfo::exists(path) ? stampedLines(path) : QStringList{}, expected);

    // Markers sent as ids and event times stamp the same lines; a redraw's
    // markers are told apart.
    LatencyProbe::markersShown(QVector<QPair<int, qint64>>{{5, 1765771200}, {6, 1765771260}});
    LatencyProbe::markersRedrawn(QVector<QPair<int, qint64>>{{8, 1765771300}});
    LatencyProbe::flush();
    // The log grows at its end, so the lines already checked are skipped and only the three new
    // ones compared.
    QCOMPARE(stampedLines(path).mid(expected.size()),
             (QStringList{"marker 5 1765771200", "marker 6 1765771260", "redraw 8 1765771300"}));
}

void TestLatencyProbe::silentWhenNotStarted()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("latency.log"));
    QVERIFY(LatencyProbe::start(path));
    LatencyProbe::rowUpdated(1, {{"tm_event", 100.0}});
    // The cast selects the overload that takes the event time itself instead of a JSON row.
    LatencyProbe::rowUpdated(3, qint64(300));
    QVERIFY(LatencyProbe::start(QString()));
    QCOMPARE(LatencyProbe::enabled(), false);

    LatencyProbe::rowUpdated(2, {{"tm_event", 200.0}});
    LatencyProbe::rowUpdated(2, qint64(200));
    LatencyProbe::markersShown({marker(2, "2025-12-15T04:00:00Z")}, 0);
    // There was no flush, so stopping the probe must itself have written out the first two rows;
    // the calls for id 2 leave no trace.
    QCOMPARE(stampedLines(path), (QStringList{"row 1 100", "row 3 300"}));
}

void TestLatencyProbe::unwritablePathLeavesItOff()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The parent folders do not exist, and start must report failure instead of creating them.
    QCOMPARE(LatencyProbe::start(dir.filePath(QStringLiteral("no/such/folder/latency.log"))), false);
    QCOMPARE(LatencyProbe::enabled(), false);
    // Nothing is compared afterwards; the call only has to return normally after a failed start.
    LatencyProbe::rowUpdated(1, {{"tm_event", 100.0}});
}

// Creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestLatencyProbe)
#include "tst_latencyprobe.moc"
