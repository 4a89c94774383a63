#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "notices/importantnoticewindow.h"
#include "shell/presssettle.h"

namespace {

NoticeRecord alarm(int localId, const QString &message)
{
    NoticeRecord notice;
    notice.localId = localId;
    notice.id = localId;
    notice.idUpdate = 1;
    notice.time = 1765000000 + localId;
    notice.channel = QStringLiteral("ovlex.alarm");
    notice.type = 3;
    notice.title = QStringLiteral("Тревога %1").arg(localId);
    notice.message = message;
    notice.senderData = QStringLiteral(R"({"name":"УАЗ","important":true})");
    notice.senderName = QStringLiteral("УАЗ");
    return notice;
}

QRect inWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

} // namespace

// The forms of the window "Важное уведомление": whole, and compact where the
// shell finds no place that leaves free what the operator acts on: the
// title, the waiting ones and both buttons with the line under them, the
// text in the title's tool tip; each form as high as the shell is told.
class TestImportantNoticeForms : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void compactFormKeepsTheButtons_data();
    void compactFormKeepsTheButtons();
    void sameHeightAtEveryOpening();
};

void TestImportantNoticeForms::cleanup()
{
    PressSettle::setClockForTest(nullptr);
}

void TestImportantNoticeForms::compactFormKeepsTheButtons_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("one-line") << QStringLiteral("Нажата тревожная кнопка");
    QTest::newRow("long-text") << QStringLiteral("Нажата тревожная кнопка. ").repeated(12);
}

void TestImportantNoticeForms::compactFormKeepsTheButtons()
{
    QFETCH(QString, message);
    QMainWindow owner;
    owner.resize(800, 600);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    ImportantNoticeWindow window(&owner);
    window.enqueue(NoticeRecords{alarm(1, message), alarm(2, message)});
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int whole = window.height();
    QCOMPARE(window.formSize(false).height(), whole);
    auto *acknowledge = window.findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge"));
    auto *acknowledgeAll = window.findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledgeAll"));
    auto *more = window.findChild<QToolButton *>(QStringLiteral("importantNoticeMore"));
    auto *title = window.findChild<QLabel *>(QStringLiteral("importantNoticeTitle"));
    auto *text = window.findChild<QLabel *>(QStringLiteral("importantNoticeMessage"));
    QVERIFY(acknowledge && acknowledgeAll && more && title && text);

    // What the shell is told of the compact form before it takes it is what it gets.
    const QSize told = window.formSize(true);
    window.setCompact(true);
    QCOMPARE(window.isCompact(), true);
    QCOMPARE(window.size(), told);
    QVERIFY2(window.height() < whole * 2 / 3, qPrintable(QStringLiteral("%1 of %2").arg(window.height()).arg(whole)));
    QVERIFY(!text->isVisible());
    QVERIFY(title->isVisible());
    QCOMPARE(title->toolTip(), message);
    // The one waiting counted on "Подтвердить все" alone.
    QVERIFY(!more->isVisible());
    QCOMPARE(acknowledgeAll->text(), QStringLiteral("Подтвердить все (2)"));
    for (const QWidget *kept : {static_cast<QWidget *>(acknowledge), static_cast<QWidget *>(acknowledgeAll),
                                static_cast<QWidget *>(title)}) {
        QVERIFY2(kept->isVisible() && window.rect().contains(inWindow(kept)), qPrintable(kept->objectName()));
    }
    QCOMPARE(window.formSize(false).height(), whole);
    // A third notice comes: the buttons stay where they are.
    const QPoint buttonAt = acknowledge->mapTo(&window, QPoint(0, 0));
    window.enqueue(alarm(3, message));
    QCOMPARE(acknowledge->mapTo(&window, QPoint(0, 0)), buttonAt);
    QVERIFY(!more->isVisible());

    // Whole again, as high as it was, "ещё 2" in sight.
    window.setCompact(false);
    QCOMPARE(window.height(), whole);
    QVERIFY(text->isVisible());
    QVERIFY(more->isVisible());
    QCOMPARE(more->text(), QStringLiteral("ещё 2"));
}

// Acknowledged until it closes and opened again by the next notice, five
// times: it opens as high as it first did (its buttons at the same height).
void TestImportantNoticeForms::sameHeightAtEveryOpening()
{
    QMainWindow owner;
    owner.resize(800, 600);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    qint64 now = 1000000;
    PressSettle::setClockForTest([&now] { return now; });
    ImportantNoticeWindow window(&owner);
    window.enqueue(alarm(1, QStringLiteral("Нажата тревожная кнопка")));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int first = window.height();
    for (int round = 2; round <= 6; ++round) {
        now += PressSettle::SettleMs;
        window.acknowledgeCurrent();
        QCOMPARE(window.isVisible(), false);
        window.enqueue(alarm(round, QStringLiteral("Нажата тревожная кнопка")));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.height(), first);
    }
}

QTEST_MAIN(TestImportantNoticeForms)
#include "tst_importantnoticeforms.moc"
