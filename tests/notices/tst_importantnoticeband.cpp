#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

#include "elidedlabel.h"
#include "notices/importantnoticeband.h"
#include "shell/footband.h"
#include "shell/presssettle.h"

namespace {

NoticeRecord alarm(int localId, const QString &title, const QString &message, const QString &sender = QStringLiteral("УАЗ"))
{
    NoticeRecord notice;
    notice.localId = localId;
    notice.id = localId;
    notice.idUpdate = 1;
    notice.time = 1765000000 + localId;
    notice.channel = QStringLiteral("ovlex.alarm");
    notice.type = 3;
    notice.title = title;
    notice.message = message;
    if (!sender.isEmpty()) {
        notice.senderData = QStringLiteral(R"({"name":"%1","important":true})").arg(sender);
        notice.senderName = sender;
    }
    return notice;
}

QRect onScreen(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

} // namespace

// The band "Важное уведомление" at the foot of a main window: one height
// and its buttons at one place whatever it shows, the text cut with "…" and
// whole one click away, nothing of it taking the keyboard focus.
class TestImportantNoticeBand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneHeightAndPlaceWhateverItShows_data();
    void oneHeightAndPlaceWhateverItShows();
    void wholeTextOneClickAwayOverTheMap_data();
    void wholeTextOneClickAwayOverTheMap();
    void waitingOnesListedInTimeOrder();
    void buttonsLeaveTheFocusWhereItWas();
    void aNarrowWindowKeepsItsWidth();
    void anAnswerToAPressMovesNothing();

private:
    std::unique_ptr<QMainWindow> m_window;
    QWidget *m_map = nullptr;
    ImportantNoticeBand *m_band = nullptr;
    QPushButton *m_acknowledge = nullptr;
    QPushButton *m_acknowledgeAll = nullptr;
};

void TestImportantNoticeBand::init()
{
    PressSettle::setSettleTimeForTest(0);
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(1280, 720);
    m_map = new QWidget(m_window.get());
    m_window->setCentralWidget(m_map);
    m_window->statusBar()->showMessage(QStringLiteral("Связь установлена"));
    auto *foot = new FootBand(m_window.get());
    m_band = new ImportantNoticeBand(m_window.get());
    m_band->setTextArea(m_map);
    foot->setBand(m_band);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_acknowledge = m_band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledge"));
    m_acknowledgeAll = m_band->findChild<QPushButton *>(QStringLiteral("importantNoticeAcknowledgeAll"));
    QVERIFY(m_acknowledge && m_acknowledgeAll);
}

void TestImportantNoticeBand::cleanup()
{
    m_window.reset();
    PressSettle::setSettleTimeForTest(0);
    PressSettle::setClockForTest(nullptr);
}

void TestImportantNoticeBand::oneHeightAndPlaceWhateverItShows_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("cut");
    const QString button = QStringLiteral("Сотрудник 42: нажата тревожная кнопка");
    QTest::newRow("one-line") << button << QStringLiteral("Нажата тревожная кнопка") << QStringLiteral("УАЗ") << false;
    QTest::newRow("empty-text") << button << QString() << QStringLiteral("УАЗ") << false;
    QTest::newRow("no-sender") << button << QStringLiteral("Нажата тревожная кнопка") << QString() << false;
    QTest::newRow("long-text") << button << QStringLiteral("Нажата тревожная кнопка, объект у ворот склада. ").repeated(12)
                               << QStringLiteral("УАЗ") << true;
    // Short lines come together on the last one, whole.
    QTest::newRow("line-breaks") << button << QStringLiteral("Первая\nвторая\nтретья\nчетвёртая")
                                 << QStringLiteral("УАЗ") << false;
    QTest::newRow("long-lines") << button << QStringLiteral("Нажата тревожная кнопка у ворот склада.\n").repeated(20)
                                << QStringLiteral("УАЗ") << true;
    QTest::newRow("one-long-word") << button << QStringLiteral("Ж").repeated(600) << QStringLiteral("УАЗ") << true;
    QTest::newRow("long-title-and-sender") << QStringLiteral("Очень длинный заголовок ").repeated(20)
                                           << QStringLiteral("Текст") << QStringLiteral("Сотрудник ").repeated(8)
                                           << false;
    QTest::newRow("markup-is-text") << QStringLiteral("<b>жирный</b>") << QStringLiteral("<i>курсив</i> & <a href=x>ссылка</a>")
                                    << QStringLiteral("<u>x</u>") << false;
}

// The first notice and the tenth, whatever they hold: the band as high as
// ever, the buttons where they were, the text as it is or cut with "…".
void TestImportantNoticeBand::oneHeightAndPlaceWhateverItShows()
{
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, sender);
    QFETCH(bool, cut);
    m_band->enqueue(alarm(1, QStringLiteral("Тревога"), QStringLiteral("Нажата тревожная кнопка")));
    QTRY_VERIFY_WITH_TIMEOUT(m_band->isVisible() && m_acknowledge->isVisible(), 2000);
    const int height = m_band->height();
    const QRect acknowledge = onScreen(m_acknowledge);
    const QRect acknowledgeAll = onScreen(m_acknowledgeAll);
    QVERIFY2(height > 0 && height <= 100, qPrintable(QString::number(height)));
    // At the window's foot, across its whole width, just above the status bar.
    QCOMPARE(onScreen(m_band).left(), m_window->mapToGlobal(QPoint(0, 0)).x());
    QCOMPARE(m_band->width(), m_window->width());
    QCOMPARE(onScreen(m_band).bottom() + 1, m_window->statusBar()->mapToGlobal(QPoint(0, 0)).y());
    QVERIFY(m_map->geometry().bottom() < m_window->mapFromGlobal(onScreen(m_band).topLeft()).y());

    for (int id = 2; id <= 10; ++id)
        m_band->enqueue(alarm(id, title, message, sender));
    // The first stays in front until it is acknowledged; the tenth comes then.
    QCOMPARE(m_band->currentId(), 1);
    QVERIFY(QMetaObject::invokeMethod(m_band, "acknowledgeCurrent"));
    QCOMPARE(m_band->currentId(), 10);
    QCOMPARE(m_band->waitingCount(), 8);
    QCOMPARE(m_band->height(), height);
    QCOMPARE(onScreen(m_acknowledge), acknowledge);
    QCOMPARE(onScreen(m_acknowledgeAll), acknowledgeAll);
    QCOMPARE(m_acknowledgeAll->text(), QStringLiteral("Подтвердить все (9)"));
    QCOMPARE(m_band->findChild<QToolButton *>(QStringLiteral("importantNoticeMore"))->text(), QStringLiteral("ещё 8"));

    auto *text = m_band->findChild<ElidedLabel *>(QStringLiteral("importantNoticeMessage"));
    auto *titleLabel = m_band->findChild<ElidedLabel *>(QStringLiteral("importantNoticeTitle"));
    auto *whole = m_band->findChild<QToolButton *>(QStringLiteral("importantNoticeWholeText"));
    QVERIFY(text && titleLabel && whole);
    QCOMPARE(text->text(), message);
    QCOMPARE(titleLabel->text(), title);
    QTRY_COMPARE_WITH_TIMEOUT(text->isElided(), cut, 2000);
    QCOMPARE(whole->isVisible(), cut);
    QVERIFY(text->shownLines().size() <= 2);
    if (cut)
        QVERIFY(text->shownLines().last().endsWith(QChar(0x2026)));
    else
        QCOMPARE(text->shownLines().join(QString()).remove(QLatin1Char(' ')),
                 QString(message).remove(QLatin1Char(' ')).remove(QLatin1Char('\n')));
    // The tool tips show the texts as they are: markup is text.
    QCOMPARE(text->toolTip(), message.isEmpty() ? QString() : ElidedLabel::plainToolTip(message));
    QVERIFY(!ElidedLabel::plainToolTip(QStringLiteral("<b>x</b>")).contains(QStringLiteral("<b>")));
    auto *senderLabel = m_band->findChild<ElidedLabel *>(QStringLiteral("importantNoticeSender"));
    QCOMPARE(senderLabel->text(), sender);
    QCOMPARE(senderLabel->isVisible(), !sender.isEmpty());
    // The whole first line is within the band, the buttons wholly within it.
    QVERIFY(onScreen(m_band).contains(onScreen(m_acknowledge)));
    QVERIFY(onScreen(m_band).contains(onScreen(titleLabel)));
}

void TestImportantNoticeBand::wholeTextOneClickAwayOverTheMap_data()
{
    QTest::addColumn<QString>("message");
    const QString sentence = QStringLiteral("Нажата тревожная кнопка у ворот склада номер %1. ");
    // Just past the band's two lines: the pop-up's text is shorter than the
    // room a scroll area would take for its bars.
    QTest::newRow("a-few-lines") << sentence.repeated(7);
    QTest::newRow("many-lines") << sentence.repeated(20);
    // More than the map's height: it scrolls.
    QTest::newRow("longer-than-the-map") << sentence.repeated(400);
}

// "Весь текст" opens the whole text above the band, over the map area and
// within it, whatever its length, and it goes with the next notice in front.
void TestImportantNoticeBand::wholeTextOneClickAwayOverTheMap()
{
    QFETCH(QString, message);
    m_band->enqueue(alarm(1, QStringLiteral("Тревога"), message));
    auto *whole = m_band->findChild<QToolButton *>(QStringLiteral("importantNoticeWholeText"));
    QTRY_VERIFY_WITH_TIMEOUT(whole->isVisible(), 2000);
    QTest::mouseClick(whole, Qt::LeftButton);
    QFrame *popup = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((popup = m_band->findChild<QFrame *>(QStringLiteral("importantNoticeWholeTextPopup")))
                                 && popup->isVisible(),
                             2000);
    auto *shown = popup->findChild<QLabel *>(QStringLiteral("importantNoticeWholeMessage"));
    QVERIFY(shown);
    QCOMPARE(shown->text(), message);
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    const QRect map = onScreen(m_map);
    QVERIFY2(map.contains(popup->frameGeometry()),
             qPrintable(QStringLiteral("%1 in %2").arg(QTest::toString(popup->frameGeometry()), QTest::toString(map))));
    QVERIFY2(popup->frameGeometry().bottom() < onScreen(m_band).top(),
             qPrintable(QStringLiteral("%1 over the band %2")
                            .arg(QTest::toString(popup->frameGeometry()), QTest::toString(onScreen(m_band)))));
    // Its title whole, its text from its first line.
    auto *title = popup->findChild<QLabel *>(QStringLiteral("importantNoticeWholeTitle"));
    QVERIFY(title);
    QCOMPARE(title->visibleRegion().boundingRect().size(), title->size());
    QVERIFY(shown->visibleRegion().boundingRect().top() == 0
            && shown->visibleRegion().boundingRect().height() >= shown->fontMetrics().height());
    // Another notice comes to the front: the text open was the other one's.
    QPointer<QFrame> open(popup);
    m_band->enqueue(alarm(2, QStringLiteral("Вторая"), QStringLiteral("Другое")));
    QVERIFY(QMetaObject::invokeMethod(m_band, "acknowledgeCurrent"));
    QCOMPARE(m_band->currentId(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!open || !open->isVisible(), 2000);
}

// "ещё N" lists the waiting ones in the order of their times; the one
// chosen comes to the front, the shown one waits again.
void TestImportantNoticeBand::waitingOnesListedInTimeOrder()
{
    NoticeRecord late = alarm(1, QStringLiteral("Поздняя"), QString());
    late.time = 1765000300;
    NoticeRecord early = alarm(2, QStringLiteral("Ранняя & срочная"), QString());
    early.time = 1765000100;
    NoticeRecord middle = alarm(3, QStringLiteral("Средняя"), QString());
    middle.time = 1765000200;
    m_band->enqueue(NoticeRecords{late, early, middle});
    // The newest in front.
    QCOMPARE(m_band->currentId(), 1);
    auto *more = m_band->findChild<QToolButton *>(QStringLiteral("importantNoticeMore"));
    auto *menu = m_band->findChild<QMenu *>(QStringLiteral("importantNoticeWaiting"));
    QVERIFY(more && menu);
    QCOMPARE(more->text(), QStringLiteral("ещё 2"));
    m_band->showWaiting();
    const QList<QAction *> entries = menu->actions();
    QCOMPARE(entries.size(), 2);
    QVERIFY(entries.at(0)->text().contains(QStringLiteral("Ранняя && срочная")));
    QVERIFY(entries.at(1)->text().contains(QStringLiteral("Средняя")));
    entries.at(1)->trigger();
    menu->close();
    QCOMPARE(m_band->currentId(), 3);
    QCOMPARE(m_band->heldIds(), (QList<int>{2, 3, 1}));
}

// A field of the main window keeps the focus while notices come and the
// band's buttons are clicked.
void TestImportantNoticeBand::buttonsLeaveTheFocusWhereItWas()
{
    auto *search = new QLineEdit(m_map);
    search->setGeometry(10, 10, 200, 24);
    search->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    search->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), search, 2000);
    m_band->enqueue(alarm(1, QStringLiteral("Тревога"), QStringLiteral("Текст")));
    m_band->enqueue(alarm(2, QStringLiteral("Тревога 2"), QStringLiteral("Текст")));
    QTRY_VERIFY_WITH_TIMEOUT(m_acknowledge->isVisible(), 2000);
    QCOMPARE(QApplication::focusWidget(), search);
    QTest::mouseClick(m_acknowledge, Qt::LeftButton);
    QCOMPARE(m_band->heldIds(), QList<int>{2});
    QCOMPARE(QApplication::focusWidget(), search);
    QTest::keyClicks(search, QStringLiteral("kamaz"));
    QCOMPARE(search->text(), QStringLiteral("kamaz"));
    QTest::mouseClick(m_acknowledge, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_band->isVisible(), 2000);
    QCOMPARE(QApplication::focusWidget(), search);
    for (QWidget *widget : m_band->findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractButton *>(widget))
            QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
    }
}

// The band comes to a window of a small screen: the window keeps its
// width; the band's texts give way, its buttons stay whole.
void TestImportantNoticeBand::aNarrowWindowKeepsItsWidth()
{
    m_window->resize(800, 600);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->width(), 800, 2000);
    m_band->enqueue(alarm(1, QStringLiteral("Сотрудник 42: нажата тревожная кнопка").repeated(2),
                          QStringLiteral("Нажата тревожная кнопка"), QStringLiteral("Сотрудник охраны 42")));
    m_band->enqueue(alarm(2, QStringLiteral("Тревога"), QString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_acknowledge->isVisible(), 2000);
    QVERIFY2(m_band->minimumSizeHint().width() <= 600, qPrintable(QString::number(m_band->minimumSizeHint().width())));
    QCOMPARE(m_window->width(), 800);
    QCOMPARE(m_band->width(), 800);
    for (QWidget *button : {static_cast<QWidget *>(m_acknowledge), static_cast<QWidget *>(m_acknowledgeAll)}) {
        QVERIFY(onScreen(m_band).contains(onScreen(button)));
        QVERIFY(button->width() >= button->minimumSizeHint().width());
    }
}

// A press in the band's first second is answered on the line under the
// buttons, and the answer goes again: the band keeps its height and its
// buttons their places all the while.
void TestImportantNoticeBand::anAnswerToAPressMovesNothing()
{
    qint64 now = 1000000;
    PressSettle::setSettleTimeForTest(PressSettle::SettleMs);
    PressSettle::setClockForTest([&now] { return now; });
    m_band->enqueue(alarm(1, QStringLiteral("Тревога"), QStringLiteral("Нажата тревожная кнопка")));
    m_band->enqueue(alarm(2, QStringLiteral("Тревога 2"), QStringLiteral("Нажата тревожная кнопка")));
    QTRY_VERIFY_WITH_TIMEOUT(m_band->isVisible() && m_acknowledge->isVisible(), 2000);
    const int height = m_band->height();
    const QRect band = onScreen(m_band);
    const QRect acknowledge = onScreen(m_acknowledge);
    const QRect acknowledgeAll = onScreen(m_acknowledgeAll);
    auto *refusal = m_band->findChild<QLabel *>(QStringLiteral("importantNoticeRefusal"));
    QVERIFY(refusal);
    const QList<QPushButton *> buttons{m_acknowledge, m_acknowledgeAll};
    for (QPushButton *button : buttons) {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!m_band->notTakenText().isEmpty());
        QVERIFY(refusal->isVisible());
        // Laid out anew as the window would before it paints.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(m_band->height(), height);
        QCOMPARE(onScreen(m_band), band);
        QCOMPARE(onScreen(m_acknowledge), acknowledge);
        QCOMPARE(onScreen(m_acknowledgeAll), acknowledgeAll);
        QVERIFY(band.contains(onScreen(refusal)));
    }
    // Settled: a press takes the notice, and the answer goes.
    now += PressSettle::SettleMs;
    QTest::mouseClick(m_acknowledge, Qt::LeftButton);
    QCOMPARE(m_band->notTakenText(), QString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(m_band->height(), height);
    QCOMPARE(onScreen(m_acknowledge), acknowledge);
}

QTEST_MAIN(TestImportantNoticeBand)
#include "tst_importantnoticeband.moc"
