#include <QPointer>
#include <QtTest>

#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "hintviews.h"
#include "quiet.h"

namespace {

// The log lines of the test's run, as the program writes them.
QStringList logged;

void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    logged << text;
}

QStringList loggedFrom(const QString &tag)
{
    QStringList lines;
    for (const QString &line : qAsConst(logged)) {
        if (line.startsWith(tag))
            lines << line;
    }
    return lines;
}

// What a hostile server sends in an error reply.
QString hundredThousand()
{
    return QStringLiteral("<b>") + QString(100000 - 7, QLatin1Char('E')) + QStringLiteral("</b>");
}

} // namespace

// Toasts that hold up nothing and hide nothing the operator reads: whatever
// a server sends, a toast shows a few lines of it (the whole of it in the
// log) and lays its text out once for each width; where the map has no
// room, it keeps off what the docks beside the map show.
class TestHintBounds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void shownText_data();
    void shownText();
    void repeatCountSurvivesTheCut();
    void laidOutOncePerWidth_data();
    void laidOutOncePerWidth();
    void keepsOffWhatTheDocksShow_data();
    void keepsOffWhatTheDocksShow();
};

void TestHintBounds::initTestCase()
{
    HintLabel::setDurationsForTest(10, 40);
}

void TestHintBounds::init()
{
    logged.clear();
    qInstallMessageHandler(collect);
}

void TestHintBounds::cleanup()
{
    qInstallMessageHandler(nullptr);
}

void TestHintBounds::shownText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    const QString ellipsis(QChar(0x2026));
    QTest::newRow("short-text-whole") << QStringLiteral("Подключение к серверу установлено")
                                      << QStringLiteral("Подключение к серверу установлено");
    const QString most(HintLabel::MaxShownChars, QLatin1Char('a'));
    QTest::newRow("as-long-as-it-may-be") << most << most;
    QTest::newRow("100000-characters") << hundredThousand() << hundredThousand().left(HintLabel::MaxShownChars) + ellipsis;
    QStringList lines;
    for (int i = 1; i <= 100; ++i)
        lines << QStringLiteral("строка %1").arg(i);
    QTest::newRow("a-hundred-lines") << lines.join(QLatin1Char('\n'))
                                     << lines.mid(0, HintLabel::MaxShownLines).join(QLatin1Char('\n')) + ellipsis;
    QTest::newRow("empty-lines") << QString(50, QLatin1Char('\n')) << ellipsis;
    // A character of two code units at the cut is left out whole.
    const QString pair = QString(HintLabel::MaxShownChars - 1, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80")
        + QStringLiteral("b");
    QTest::newRow("pair-at-the-cut") << pair << QString(HintLabel::MaxShownChars - 1, QLatin1Char('a')) + ellipsis;
    QTest::newRow("blanks-at-the-cut") << QString(HintLabel::MaxShownChars - 2, QLatin1Char('a')) + QStringLiteral("    b")
                                       << QString(HintLabel::MaxShownChars - 2, QLatin1Char('a')) + ellipsis;
}

// The toast shows at most a few lines of its text, "…" where it was cut;
// the whole text goes to the log, once, where it was cut.
void TestHintBounds::shownText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(HintLabel::shownText(text), shown);
    QWidget map;
    HintLabel label(&map, text, 1, 7000, 200);
    QCOMPARE(label.text(), shown);
    QCOMPARE(label.fullText(), text);
    const QStringList lines = loggedFrom(QStringLiteral("[HintLabel]"));
    if (shown == text) {
        QCOMPARE(lines, QStringList());
        return;
    }
    QCOMPARE(lines.size(), 1);
    // Quoted, every character of it (a line break as \n).
    QVERIFY2(lines.first().size() > text.size(), qPrintable(lines.first().left(200)));
    QVERIFY(lines.first().endsWith(text.right(20).replace(QLatin1Char('\n'), QStringLiteral("\\n")) + QLatin1Char('"')));
}

// A text that comes again counts on its toast after what is shown of it,
// however much of it was cut, and is not logged again.
void TestHintBounds::repeatCountSurvivesTheCut()
{
    QWidget map;
    HintLabel label(&map, hundredThousand(), 1, 7000, 200);
    QSignalSpy changed(&label, &HintLabel::hintTextChanged);
    label.setRepeatCount(6);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(label.repeatCount(), 6);
    QCOMPARE(label.text(), HintLabel::shownText(hundredThousand()) + QStringLiteral(" (×6)"));
    label.setRepeatCount(6);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(loggedFrom(QStringLiteral("[HintLabel]")).size(), 1);
}

void TestHintBounds::laidOutOncePerWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("short-text") << QStringLiteral("Получено новое уведомление");
    QTest::newRow("100000-characters-one-word") << hundredThousand();
    QString words;
    for (int i = 0; words.size() < 100000; ++i)
        words += QStringLiteral("слово%1 ").arg(i);
    QTest::newRow("100000-characters-of-words") << words;
}

// A toast is laid out once for each width it stands at: the others coming
// and going, the map moving and its fades leave it as it was laid out; a
// new width lays it out once more, an earlier one not again. Its lines fit
// the toast, however long a word of it is.
void TestHintBounds::laidOutOncePerWidth()
{
    QFETCH(QString, text);
    MapView map(700, 400);
    QVERIFY(QTest::qWaitForWindowExposed(&map.widget));
    QPointer<HintLabel> hint = map.layout->addHint(text, 1, 0, 200);
    QTRY_VERIFY(hint->isVisible());
    // Faded in and painted.
    QTRY_COMPARE(hint->styleSheet(), QStringLiteral("color: rgba(255, 255, 255, 255); background-color: rgba(204, 104, 0, 200)"));
    Quiet::wait(Quiet::events);
    const int settled = hint->layoutCount();
    // Its width on one line, the width the map's part was weighed at and the
    // width it stands at.
    QVERIFY2(settled <= 3, qPrintable(QString::number(settled)));
    const QSize size = hint->size();
    for (const QString &line : hint->shownLines())
        QVERIFY2(hint->fontMetrics().horizontalAdvance(line) <= hint->contentsRect().width(), qPrintable(line.left(80)));

    QList<QPointer<HintLabel>> others;
    for (int i = 0; i < 5; ++i)
        others << map.layout->addHint(QStringLiteral("Подсказка %1").arg(i), 0, 0, 200);
    map.layout->removeHint(others.at(1));
    map.layout->removeHint(others.at(3));
    QTRY_COMPARE(map.layout->hints().size(), 4);
    map.widget.move(map.widget.pos() + QPoint(5, 5));
    map.layout->setGeometry(map.widget.rect());
    Quiet::wait(Quiet::events);
    QCOMPARE(hint->size(), size);
    QCOMPARE(hint->layoutCount(), settled);

    // A narrower map: for its widths once; back at the width it had: none.
    map.widget.resize(size.width() - 100, 400);
    QTRY_VERIFY(hint->width() < size.width());
    Quiet::wait(Quiet::events);
    const int narrower = hint->layoutCount();
    QVERIFY2(narrower > settled && narrower <= settled + 2, qPrintable(QString::number(narrower)));
    map.widget.resize(700, 400);
    QTRY_COMPARE(hint->size(), size);
    Quiet::wait(Quiet::events);
    QCOMPARE(hint->layoutCount(), narrower);
}

void TestHintBounds::keepsOffWhatTheDocksShow_data()
{
    QTest::addColumn<QList<QRect>>("read");
    // Where the toast stands with nothing read beside the map: centred on
    // the map at its bottom, over the docks (the map is narrower than
    // "уведомление").
    QTest::addColumn<bool>("asWithNothingRead");
    // The rows of the dock left of the map reach down to the map's foot.
    QTest::newRow("rows-of-the-left-dock") << QList<QRect>{QRect(0, 40, 530, 360)} << false;
    // The docks read wherever they are: no part keeps off them, the toast
    // stands where it would (not lost).
    QTest::newRow("docks-read-whole") << QList<QRect>{QRect(0, 0, 530, 500), QRect(630, 0, 650, 500)} << true;
}

// A toast that no part of the map holds stands beside the map where it
// covers nothing the docks show to be read, over the map as far as it can.
void TestHintBounds::keepsOffWhatTheDocksShow()
{
    QFETCH(QList<QRect>, read);
    QFETCH(bool, asWithNothingRead);
    WindowWithMap window(1280, 530, 100);
    QVERIFY(QTest::qWaitForWindowExposed(&window.window));
    HintLabel *hint = window.layout->addHint(QStringLiteral("Получено новое уведомление"), 0, 0, 200);
    QTRY_VERIFY(hint->isVisible());
    const QRect unread = hint->geometry();
    const QRect map = window.map->geometry();
    QVERIFY(unread.width() > map.width());

    const QPoint origin = window.window.mapToGlobal(QPoint(0, 0));
    window.layout->setReadParts([&] {
        QList<QRect> onScreen;
        for (const QRect &part : read)
            onScreen << part.translated(origin);
        return onScreen;
    });
    const QRect toast = hint->geometry();
    const QString where = QStringLiteral("toast %1, map %2").arg(QTest::toString(toast), QTest::toString(map));
    QVERIFY2(toast.top() >= map.top() && toast.bottom() <= map.bottom(), qPrintable(where));
    QVERIFY2(toast.intersects(map), qPrintable(where));
    QCOMPARE(hint->shownLines().size(), 1);
    if (asWithNothingRead) {
        QCOMPARE(toast, unread);
        return;
    }
    for (const QRect &part : read)
        QVERIFY2(!toast.intersects(part), qPrintable(where));
    QVERIFY2(qAbs(toast.center().x() - map.center().x()) <= 1 || toast.left() >= map.left(), qPrintable(where));
}

QTEST_MAIN(TestHintBounds)
#include "tst_hintbounds.moc"
