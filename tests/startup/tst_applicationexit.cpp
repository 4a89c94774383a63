#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <csignal>

#include "general/terminationsignals.h"
#include "startup/applicationexit.h"

namespace {

// A window that tears itself down when it closes, as the main window does
// when it has no connection to wait for: the teardown's end is reported at
// once, before any event loop runs.
class ClosingWindow : public QWidget
{
    Q_OBJECT

public:
    int closes = 0;

signals:
    void tornDown();

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closes;
        event->accept();
        emit tornDown();
    }
};

// The value exec() returns when the loop ran and nothing but this ended it.
constexpr int HungUp = -100;

// Ends a loop that nothing else would end, so a failing case fails instead of hanging.
void endLoopLater(QObject *context)
{
    QTimer::singleShot(3000, context, [] { QCoreApplication::exit(HungUp); });
}

} // namespace

// The program ends whenever its end is asked for: a close during the start
// (before the event loop runs) as well as a termination signal before the
// window exists.
class TestApplicationExit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void teardownAtAnyMomentEndsTheRun_data();
    void teardownAtAnyMomentEndsTheRun();
    void requestBeforeTheWindowClosesIt();
    void requestAfterTheEndEndsTheLoopAgain();
    void earlySignalClosesTheWindowOnceThere();
};

void TestApplicationExit::initTestCase()
{
    // As in the program: the teardown ends the loop, not the last window's close.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestApplicationExit::teardownAtAnyMomentEndsTheRun_data()
{
    // When the window is closed, relative to the event loop's start.
    QTest::addColumn<QString>("moment");
    QTest::newRow("before-the-loop") << "before-the-loop";
    // The splash's hand-over runs events before the loop does: a window
    // manager's close or a signal handled there tears the window down.
    QTest::newRow("events-before-the-loop") << "events-before-the-loop";
    QTest::newRow("in-the-loop") << "in-the-loop";
}

void TestApplicationExit::teardownAtAnyMomentEndsTheRun()
{
    QFETCH(QString, moment);
    ApplicationExit ending;
    ClosingWindow window;
    // As the program connects it: the teardown's end reaches the exit queued.
    connect(&window, &ClosingWindow::tornDown, &ending, [&ending] { ending.exit(7); }, Qt::QueuedConnection);
    ending.setWindow(&window);
    window.show();

    if (moment == QLatin1String("before-the-loop")) {
        window.close();
        QCoreApplication::sendPostedEvents();
    } else if (moment == QLatin1String("events-before-the-loop")) {
        QTimer::singleShot(0, &window, &QWidget::close);
        QTRY_COMPARE_WITH_TIMEOUT(ending.hasExited(), true, 2000);
    } else {
        QTimer::singleShot(0, &window, &QWidget::close);
    }
    endLoopLater(&ending);
    QCOMPARE(ending.exec(), 7);
    QCOMPARE(window.closes, 1);
}

void TestApplicationExit::requestBeforeTheWindowClosesIt()
{
    ApplicationExit ending;
    ending.requestClose();
    QCOMPARE(ending.hasExited(), false);

    ClosingWindow window;
    connect(&window, &ClosingWindow::tornDown, &ending, [&ending] { ending.exit(0); });
    window.show();
    ending.setWindow(&window);
    QCOMPARE(window.closes, 1);
    QCOMPARE(ending.hasExited(), true);
    endLoopLater(&ending);
    QCOMPARE(ending.exec(), 0);
}

void TestApplicationExit::requestAfterTheEndEndsTheLoopAgain()
{
    // A teardown that ran while the window first showed, then the loop, and
    // a signal while it runs: the signal is answered, the loop ends.
    ApplicationExit ending;
    ClosingWindow window;
    connect(&window, &ClosingWindow::tornDown, &ending, [&ending] { ending.exit(5); });
    ending.setWindow(&window);
    window.show();
    window.close();
    QCOMPARE(ending.hasExited(), true);
    QTimer::singleShot(0, &ending, &ApplicationExit::requestClose);
    endLoopLater(&ending);
    QCOMPARE(QCoreApplication::exec(), 5);
    QCOMPARE(window.closes, 1);
}

void TestApplicationExit::earlySignalClosesTheWindowOnceThere()
{
    QVERIFY(TerminationSignals::catchEarly());
    // Before any object reads them: the signal waits in the pipe.
    QCOMPARE(std::raise(SIGTERM), 0);

    ApplicationExit ending;
    TerminationSignals termination;
    QSignalSpy received(&termination, &TerminationSignals::received);
    connect(&termination, &TerminationSignals::received, &ending, &ApplicationExit::requestClose);
    QVERIFY(received.wait(2000));
    QCOMPARE(received.first().first().toInt(), int(SIGTERM));

    ClosingWindow window;
    connect(&window, &ClosingWindow::tornDown, &ending, [&ending] { ending.exit(0); });
    window.show();
    ending.setWindow(&window);
    QCOMPARE(window.closes, 1);
    endLoopLater(&ending);
    QCOMPARE(ending.exec(), 0);
}

QTEST_MAIN(TestApplicationExit)
#include "tst_applicationexit.moc"
