/*
 * Runs the event loop lag probe inside a live application and reads back its log, where a record
 * is one line of space-separated fields with its kind first. The logging tests start the probe on
 * a file in a fresh temporary folder, cause some activity, then pick lines by kind and check the
 * fields by position. The probe is called without an instance, so its on or off state carries over
 * between tests unless it is switched off. How a receiver and event are named is checked
 * separately, without a log.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "logging/eventlooplagprobe.h"
#include "startup/probedapplication.h"

namespace {

// An object whose slot keeps the window thread busy.
class Blocker : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    void block(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        // Spins without processing events, so no timer or queued call is delivered on this thread
        // until ms have passed.
        while (timer.elapsed() < ms) {
        }
    }
};

QList<QByteArrayList> linesOf(const QString &path, const QByteArray &kind)
{
    QFile file(path);
    QList<QByteArrayList> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Splitting an empty line still gives one empty field, so first() is valid even after the
        // final newline.
        const QByteArrayList fields = line.split(' ');
        if (fields.first() == kind)
            lines.append(fields);
    }
    return lines;
}

}

// The probe that finds the moments the window stands still: a busy delivery
// shows as a late tick naming what ran, every tick's lateness is written once
// a second, and marks are stamped.
class TestEventLoopLagProbe : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test, failed ones included; an empty path turns the probe off.
    void cleanup() { EventLoopLagProbe::start(QString()); }

    void aBusyDeliveryIsAStallNamingWhatRan()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lag.log"));
        QVERIFY(EventLoopLagProbe::start(path));
        QVERIFY(EventLoopLagProbe::enabled());
        QObject owner;
        // Declared after its parent, so it is destroyed first and detaches itself; in the other
        // order the parent would delete a stack object.
        Blocker blocker(&owner);
        blocker.setObjectName(QStringLiteral("slow list"));
        QTest::qWait(50);
        // Queued, because a direct call on the same thread would run at once and never pass
        // through the event loop as a MetaCall event.
        QMetaObject::invokeMethod(&blocker, "block", Qt::QueuedConnection, Q_ARG(int, 150));
        QTRY_VERIFY_WITH_TIMEOUT(!linesOf(path, "stall").isEmpty(), 2000);
        const QByteArrayList stall = linesOf(path, "stall").first();
        // Six fields hold only if names contain no spaces, which is why "slow list" is expected as
        // slow_list below.
        QCOMPARE(stall.size(), 6);
        // Both figures come from the one 150 ms block; they have only lower bounds, so a slow
        // machine does not fail the test.
        QVERIFY2(stall.at(2).toInt() >= 100, stall.join(' '));
        QVERIFY2(stall.at(3).toInt() >= 140, stall.join(' '));
        QCOMPARE(stall.at(4), QByteArray("Blocker/slow_list<QObject>"));
        QCOMPARE(stall.at(5), QByteArray("MetaCall"));
    }

    void everyTickIsWrittenOnceASecondAndMarksAreStamped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lag.log"));
        QVERIFY(EventLoopLagProbe::start(path));
        EventLoopLagProbe::mark("tree-loaded");
        QTRY_VERIFY_WITH_TIMEOUT(!linesOf(path, "lags").isEmpty(), 3000);
        const QByteArrayList lags = linesOf(path, "lags").first();
        // At least a few dozen ticks in the first second, each a number of ms.
        QVERIFY2(lags.size() > 20, lags.join(' '));
        QVERIFY(lags.at(1).toLongLong() > 1600000000000);
        for (int i = 2; i < lags.size(); ++i) {
            bool ok = false;
            // toInt returns 0 for text that is no number, so ok is needed too; it is read after
            // the call has set it.
            QVERIFY(lags.at(i).toInt(&ok) >= 0 && ok);
        }
        const QList<QByteArrayList> marks = linesOf(path, "mark");
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.first().at(1), QByteArray("tree-loaded"));
        QVERIFY(marks.first().at(2).toLongLong() > 1600000000000);

        // A note keeps its text on its one line, whatever the text holds.
        EventLoopLagProbe::note("quick-search", QStringLiteral("Кран 12\nвторая строка"));
        // Read with no wait in between, so the note must already be in the file when note()
        // returns.
        const QList<QByteArrayList> notes = linesOf(path, "note");
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().at(1), QByteArray("quick-search"));
        QVERIFY(notes.first().at(2).toLongLong() > 1600000000000);
        // The text starts at field 3 and was split at its own spaces, so it is joined again; the
        // line break must have become a space.
        QCOMPARE(notes.first().mid(3).join(' '), QStringLiteral("Кран 12 вторая строка").toUtf8());
    }

    void offWritesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lag.log"));
        QVERIFY(EventLoopLagProbe::start(path));
        QVERIFY(EventLoopLagProbe::start(QString()));
        QVERIFY(!EventLoopLagProbe::enabled());
        // Measured after the probe is stopped, so whatever starting and stopping wrote is not
        // counted.
        const qint64 size = QFileInfo(path).size();
        EventLoopLagProbe::mark("ignored");
        EventLoopLagProbe::note("ignored", QStringLiteral("text"));
        Blocker blocker;
        QMetaObject::invokeMethod(&blocker, "block", Qt::QueuedConnection, Q_ARG(int, 80));
        // Long enough for the 80 ms block to run and for a late tick to be logged if the probe
        // were still ticking.
        QTest::qWait(200);
        QCOMPARE(QFileInfo(path).size(), size);
    }

    void describeNamesReceiverOwnerAndEvent_data()
    {
        QTest::addColumn<QByteArray>("className");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QByteArray>("parentClass");
        QTest::addColumn<int>("eventType");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("timer-of-owner") << QByteArray("QTimer") << QString() << QByteArray("WebMap") << int(QEvent::Timer)
                                        << QString() << QByteArray("QTimer<WebMap> Timer");
        QTest::newRow("named-without-owner") << QByteArray("NoticesWidget") << QStringLiteral("notices dock")
                                             << QByteArray() << int(QEvent::MetaCall) << QString()
                                             << QByteArray("NoticesWidget/notices_dock MetaCall");
        QTest::newRow("reply-of-named-manager")
            << QByteArray("QNetworkReplyHttpImpl") << QString() << QByteArray("QNetworkAccessManager")
            << int(QEvent::MetaCall) << QStringLiteral("mapPage")
            << QByteArray("QNetworkReplyHttpImpl<QNetworkAccessManager/mapPage> MetaCall");
        // A type with no name to print is expected as its plain number.
        QTest::newRow("unknown-event-type") << QByteArray("QObject") << QString() << QByteArray() << 31999
                                            << QString() << QByteArray("QObject 31999");
    }

    void describeNamesReceiverOwnerAndEvent()
    {
        QFETCH(QByteArray, className);
        QFETCH(QString, objectName);
        QFETCH(QByteArray, parentClass);
        QFETCH(int, eventType);
        QFETCH(QString, parentName);
        QFETCH(QByteArray, expected);
        // An empty parentClass column stands for a receiver without a parent and is passed as a
        // null pointer.
        QCOMPARE(EventLoopLagProbe::describe(className.constData(), objectName,
                                             parentClass.isEmpty() ? nullptr : parentClass.constData(), eventType,
                                             parentName),
                 expected);
    }
};

int main(int argc, char *argv[])
{
    // Written out by hand because QTEST_MAIN would create a standard Qt application object
    // instead; it must exist before the tests wait on the event loop.
    ProbedApplication app(argc, argv);
    TestEventLoopLagProbe test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_eventlooplagprobe.moc"
