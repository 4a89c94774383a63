#include "deviceslist/heaprelease.h"
#include "quiet.h"

#include <QtTest>

#include <QThread>

class TestHeapRelease : public QObject
{
    Q_OBJECT

private slots:
    void requestsWithinTheIntervalShareOneTrim();
};

void TestHeapRelease::requestsWithinTheIntervalShareOneTrim()
{
#ifndef __GLIBC__
    QSKIP("the heap is trimmed only with glibc");
#else
    HeapRelease::setMinInterval(3000);
    const int start = HeapRelease::trimCount();
    // The first request of the process is served at once.
    HeapRelease::request();
    QTRY_COMPARE_WITH_TIMEOUT(HeapRelease::trimCount(), start + 1, 5000);

    // A stream of big cache writes asks again and again, also from threads
    // without an event loop: one trim serves them all, after the interval.
    for (int i = 0; i < 100; ++i)
        HeapRelease::request();
    QThread *writer = QThread::create([] {
        for (int i = 0; i < 100; ++i)
            HeapRelease::request();
    });
    writer->start();
    QVERIFY(writer->wait(5000));
    delete writer;
    QCOMPARE(HeapRelease::trimCount(), start + 1);
    QTRY_COMPARE_WITH_TIMEOUT(HeapRelease::trimCount(), start + 2, 10000);
    Quiet::wait();
    QCOMPARE(HeapRelease::trimCount(), start + 2);
#endif
}

QTEST_GUILESS_MAIN(TestHeapRelease)
#include "tst_heaprelease.moc"
