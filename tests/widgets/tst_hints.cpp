#include <QPointer>
#include <QTimeLine>
#include <QtMath>
#include <QtTest>

#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "hintviews.h"
#include "quiet.h"

class TestHints : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void style_data();
    void style();
    void plainTextAndLook();
    void noWidgetNoHint();
    void timedHintLeaves();
    void untimedHintStaysUntilRemoved();
    void closeDuringFadeInIsHonoured();
    void pulsingHintEndsAfterRemoval_data();
    void pulsingHintEndsAfterRemoval();
    void pulseRestylesOnlyOnVisibleSteps();
    void staleRemoveIsIgnored();
    void hintsStackNewestLowest();
    void longHintWrapsInsteadOfWideningTheMap_data();
    void longHintWrapsInsteadOfWideningTheMap();
    void longWordsWrapWhole_data();
    void longWordsWrapWhole();
    void wordsBreakOnlyWhereTheWindowIsNarrower_data();
    void wordsBreakOnlyWhereTheWindowIsNarrower();
    void toastWrapsOverANarrowMap_data();
    void toastWrapsOverANarrowMap();
    void toastWiderThanTheMapStandsOverTheWindow_data();
    void toastWiderThanTheMapStandsOverTheWindow();
    void toastsStayAboveDocksMadeAfterThem();
    void toastsKeepAboveTheFootStrip();
    void clearPart_data();
    void clearPart();
    void columnIn_data();
    void columnIn();
    void hintsStandClearOfWindowsOverTheMap();
    void toastOverANarrowMapKeepsClearOfAWindowOverIt();
};

void TestHints::initTestCase()
{
    HintLabel::setDurationsForTest(40, 120);
}

void TestHints::style_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("maxAlpha");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("expected");

    QTest::newRow("blue-frame0-transparent") << 0 << 200 << 0
        << "color: rgba(255, 255, 255, 0); background-color: rgba(0, 132, 237, 0)";
    QTest::newRow("blue-frame100-max") << 0 << 200 << 100
        << "color: rgba(255, 255, 255, 255); background-color: rgba(0, 132, 237, 200)";
    QTest::newRow("orange-frame50-half") << 1 << 200 << 50
        << "color: rgba(255, 255, 255, 127.5); background-color: rgba(204, 104, 0, 100)";
    QTest::newRow("white-frame33-fraction") << 3 << 150 << 33
        << "color: rgba(0, 0, 0, 84.15); background-color: rgba(255, 255, 255, 49.5)";
    QTest::newRow("white-frame100-alpha255") << 3 << 255 << 100
        << "color: rgba(0, 0, 0, 255); background-color: rgba(255, 255, 255, 255)";
    QTest::newRow("red-frame0-plain-red") << 2 << 200 << 0
        << "color: rgb(255, 255, 255); background-color: rgb(204, 0, 0)";
    QTest::newRow("red-frame100-blue-peak") << 2 << 200 << 100
        << "color: rgb(255, 255, 255); background-color: rgb(204, 0, 255)";
    QTest::newRow("unknown-kind-no-style") << 7 << 200 << 100 << QString();
    QTest::newRow("negative-kind-no-style") << -1 << 200 << 50 << QString();
}

void TestHints::style()
{
    QFETCH(int, kind);
    QFETCH(int, maxAlpha);
    QFETCH(int, frame);
    QFETCH(QString, expected);

    QWidget map;
    HintLabel label(&map, QStringLiteral("Подключение к серверу установлено"), kind, 3000, maxAlpha);
    QVERIFY(QMetaObject::invokeMethod(&label, "animationFrame", Q_ARG(int, frame)));
    QCOMPARE(label.styleSheet(), expected);
}

void TestHints::plainTextAndLook()
{
    QWidget map;
    const QString hostile = QStringLiteral("<b>Ошибка</b> <img src=\"http://127.0.0.1/x.png\">");
    HintLabel label(&map, hostile, 0, 3000, 200);
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(label.text(), hostile);
    QCOMPARE(label.alignment(), Qt::AlignCenter);
    QCOMPARE(label.font().family(), QStringLiteral("Arial"));
    QCOMPARE(label.font().pointSize(), 8);
    QCOMPARE(label.font().weight(), 75);
    // The new label starts transparent, before its first animation frame.
    QCOMPARE(label.styleSheet(),
             QStringLiteral("color: rgba(255, 255, 255, 0); background-color: rgba(0, 132, 237, 0)"));
}

void TestHints::noWidgetNoHint()
{
    HintLayout layout(nullptr);
    QCOMPARE(layout.addHint(QStringLiteral("Выберите объект в списке"), 1, 3000, 200), nullptr);
    QCOMPARE(layout.hints().size(), 0);
}

void TestHints::timedHintLeaves()
{
    MapView map;
    const int showTime = 300;
    QPointer<HintLabel> hint = map.layout->addHint(QStringLiteral("Выберите объект в списке"), 1, showTime, 200);
    QVERIFY(hint);
    QCOMPARE(map.layout->hints(), QList<HintLabel *>{hint.data()});
    // Over the map, not an item of its layout (the map's size is not the toasts').
    QCOMPARE(hint->parentWidget(), &map.widget);
    QCOMPARE(map.layout->indexOf(hint), -1);
    // Still there halfway through its time.
    QTest::qWait(showTime / 2);
    QCOMPARE(map.layout->hints().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(map.layout->hints().size(), 0, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(hint.isNull(), 1000);
    QCOMPARE(map.layout->count(), 1);
}

void TestHints::untimedHintStaysUntilRemoved()
{
    MapView map;
    QPointer<HintLabel> hint = map.layout->addHint(QStringLiteral("Ошибка авторизации пользователя"), 1, 0, 200);
    QTRY_COMPARE(hint->styleSheet(),
                 QStringLiteral("color: rgba(255, 255, 255, 255); background-color: rgba(204, 104, 0, 200)"));
    Quiet::wait();
    QVERIFY(hint);
    QCOMPARE(map.layout->hints().size(), 1);
    map.layout->removeHint(hint);
    QTRY_COMPARE_WITH_TIMEOUT(map.layout->hints().size(), 0, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(hint.isNull(), 1000);
}

void TestHints::closeDuringFadeInIsHonoured()
{
    HintLabel::setDurationsForTest(200, 120);
    MapView map;
    QPointer<HintLabel> hint = map.layout->addHint(QStringLiteral("Ошибка авторизации пользователя"), 1, 0, 200);
    map.layout->removeHint(hint);
    HintLabel::setDurationsForTest(40, 120);
    QVERIFY(hint);
    QTRY_VERIFY_WITH_TIMEOUT(hint.isNull(), 2000);
    QCOMPARE(map.layout->hints().size(), 0);
}

void TestHints::pulsingHintEndsAfterRemoval_data()
{
    QTest::addColumn<bool>("afterThePulses");
    QTest::newRow("removed-while-pulsing") << false;
    QTest::newRow("removed-while-holding-red") << true;
}

void TestHints::pulsingHintEndsAfterRemoval()
{
    QFETCH(bool, afterThePulses);
    MapView map;
    QPointer<HintLabel> hint = map.layout->addHint(QStringLiteral("Подключение к серверу..."), 2, 0, 200);
    auto *timeLine = hint->findChild<QTimeLine *>();
    QVERIFY(timeLine);
    QCOMPARE(timeLine->duration(), 120);
    QCOMPARE(timeLine->easingCurve().type(), QEasingCurve::SineCurve);
    QCOMPARE(timeLine->loopCount(), 3);
    if (afterThePulses) {
        // A few pulses, then the label holds its red without a running animation until it is removed.
        QTRY_COMPARE_WITH_TIMEOUT(timeLine->state(), QTimeLine::NotRunning, 2000);
        QVERIFY(hint);
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->styleSheet(), QStringLiteral("color: rgb(255, 255, 255); background-color: rgb(204, 0, 0)"));
    } else {
        QCOMPARE(timeLine->state(), QTimeLine::Running);
    }

    map.layout->removeHint(hint);
    QTRY_VERIFY_WITH_TIMEOUT(hint.isNull(), 2000);
    QCOMPARE(map.layout->hints().size(), 0);
}

void TestHints::pulseRestylesOnlyOnVisibleSteps()
{
    // A pulse lasts as long as an outage: every restyle repaints the window, so the 30 ms frames
    // of one rise restyle the label a handful of times, ending exactly on the peak colour.
    struct StyleCounter : QObject {
        int changes = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::StyleChange)
                ++changes;
            return false;
        }
    } counter;
    QWidget map;
    HintLabel label(&map, QStringLiteral("Подключение к серверу..."), 2, 0, 200);
    // Styled as a toast on the screen is (an unpolished one takes its style later, at once).
    label.ensurePolished();
    label.installEventFilter(&counter);
    for (int frame = 1; frame <= 100; ++frame)
        QVERIFY(QMetaObject::invokeMethod(&label, "animationFrame", Q_ARG(int, frame)));
    QVERIFY2(counter.changes >= 4 && counter.changes <= 6, qPrintable(QString::number(counter.changes)));
    QCOMPARE(label.styleSheet(),
             QStringLiteral("color: rgb(255, 255, 255); background-color: rgb(204, 0, 255)"));
}

void TestHints::staleRemoveIsIgnored()
{
    MapView map;
    HintLabel *stale = map.layout->addHint(QStringLiteral("Подключение к серверу установлено"), 0, 50, 200);
    QPointer<HintLabel> watch = stale;
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 2000);
    HintLabel *other = map.layout->addHint(QStringLiteral("Выберите объект в списке"), 1, 0, 200);
    map.layout->removeHint(stale);
    map.layout->removeHint(nullptr);
    Quiet::wait();
    QCOMPARE(map.layout->hints(), QList<HintLabel *>{other});
}

void TestHints::hintsStackNewestLowest()
{
    MapView map;
    HintLabel *first = map.layout->addHint(QStringLiteral("Первая подсказка"), 0, 0, 200);
    HintLabel *second = map.layout->addHint(QStringLiteral("Вторая"), 3, 0, 200);
    HintLabel *third = map.layout->addHint(QStringLiteral("Третья подсказка, самая длинная"), 1, 0, 200);
    QCOMPARE(map.layout->hints(), (QList<HintLabel *>{first, second, third}));
    map.layout->activate();
    QTRY_VERIFY(third->isVisible());
    QVERIFY(first->geometry().bottom() < second->geometry().top());
    QVERIFY(second->geometry().bottom() < third->geometry().top());
    QVERIFY(third->geometry().bottom() > map.widget.height() - 40);
    QCOMPARE(second->geometry().center().x(), map.widget.rect().center().x());

    const int firstTop = first->geometry().top();
    const int thirdTop = third->geometry().top();
    map.layout->removeHint(second);
    // Once it has faded out, the one above it moves down to take its place.
    QTRY_VERIFY_WITH_TIMEOUT(first->geometry().top() > firstTop, 2000);
    QCOMPARE(third->geometry().top(), thirdTop);
    QTRY_COMPARE_WITH_TIMEOUT(map.layout->hints(), (QList<HintLabel *>{first, third}), 2000);
    QCOMPARE(third->geometry().top(), thirdTop);
}

void TestHints::longHintWrapsInsteadOfWideningTheMap_data()
{
    QTest::addColumn<int>("mapWidth");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("oneLine");

    QTest::newRow("short-on-a-wide-map") << 400 << QStringLiteral("Подключение к серверу...") << true;
    QTest::newRow("long-on-a-wide-map")
        << 800 << QStringLiteral("Авторизация пользователя [operator] на сервере [S0] успешна") << true;
    // The map between the guard console's docks on a small screen.
    QTest::newRow("long-on-a-narrow-map")
        << 200 << QStringLiteral("Авторизация пользователя [operator] на сервере [S0] успешна") << false;
}

// A toast never makes the map wider than the docks leave it: the map's
// minimum width is not its text's, and a text longer than the map is wide
// wraps inside it, whole and padded, instead of being cut.
void TestHints::longHintWrapsInsteadOfWideningTheMap()
{
    QFETCH(int, mapWidth);
    QFETCH(QString, text);
    QFETCH(bool, oneLine);
    MapView map;
    HintLabel *hint = map.layout->addHint(text, 0, 0, 200);
    const QSize line = hint->fontMetrics().size(0, text);
    // At most its longest word with the padding (and a pixel or two of the
    // label's rounding) asks for room.
    int word = 0;
    for (const QString &part : text.split(QLatin1Char(' ')))
        word = qMax(word, hint->fontMetrics().horizontalAdvance(part));
    const QMargins around = map.layout->contentsMargins();
    const int wordWide = word + 2 * HintLabel::HorizontalPadding + around.left() + around.right() + 2;
    QVERIFY2(map.layout->minimumSize().width() <= qMin(mapWidth, wordWide),
             qPrintable(QStringLiteral("minimum %1, the longest word %2")
                            .arg(map.layout->minimumSize().width())
                            .arg(wordWide)));
    map.widget.resize(mapWidth, 300);
    map.layout->activate();
    QTRY_VERIFY(hint->isVisible());
    QCOMPARE(map.widget.width(), mapWidth);
    QVERIFY2(map.widget.rect().contains(hint->geometry()),
             qPrintable(QStringLiteral("%1 in %2").arg(QTest::toString(hint->geometry()), QTest::toString(map.widget.rect()))));
    QCOMPARE(hint->geometry().center().x(), map.widget.rect().center().x());
    QCOMPARE(hint->contentsRect(), hint->rect().marginsRemoved(QMargins(HintLabel::HorizontalPadding,
                                                                        HintLabel::VerticalPadding,
                                                                        HintLabel::HorizontalPadding,
                                                                        HintLabel::VerticalPadding)));
    if (oneLine) {
        QCOMPARE(hint->width(), qCeil(QFontMetricsF(hint->font()).horizontalAdvance(text)) + 2 * HintLabel::HorizontalPadding);
        QCOMPARE(hint->height(), line.height() + 2 * HintLabel::VerticalPadding);
    } else {
        // Wrapped: taller than one line, every line shown.
        QVERIFY(hint->height() >= 2 * line.height() + 2 * HintLabel::VerticalPadding);
        QCOMPARE(hint->height(), hint->heightForWidth(hint->width()));
    }
}

void TestHints::longWordsWrapWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mapWidth");
    // Parts that stay on one line wherever a line is as wide as they are:
    // the breaks come at blanks and separators first.
    QTest::addColumn<QStringList>("unbroken");

    const QString replaced = QStringLiteral("Прежний файл сохранён как mon_s0_2.db2.replaced-20261217-093012-newer-version\n"
                                            "в папке /home/operator/.local/share/Quillmar/data");
    QTest::newRow("kept-file-and-folder-on-a-narrow-map")
        << replaced << 300 << QStringList{QStringLiteral("Прежний"), QStringLiteral("/home/"), QStringLiteral("operator/"),
                                          QStringLiteral("Quillmar/"), QStringLiteral("20261217-")};
    QTest::newRow("kept-file-and-folder-on-a-very-narrow-map")
        << replaced << 140 << QStringList{QStringLiteral("Прежний"), QStringLiteral("Quillmar/")};
    QTest::newRow("windows-folder")
        << QStringLiteral("в папке C:\\Users\\Оператор\\AppData\\Roaming\\Quillmar\\data") << 200
        << QStringList{QStringLiteral("Оператор\\"), QStringLiteral("Roaming\\")};
    // No separator at all: broken anywhere rather than cut.
    QTest::newRow("one-long-token") << QStringLiteral("Ключ 0123456789abcdef0123456789abcdef0123456789abcdef0123456789")
                                    << 160 << QStringList{QStringLiteral("Ключ")};
}

// A word longer than the map is wide (a file name with its folder) is not
// cut: it breaks after its separators, or anywhere when it has none, and
// every character of the text is on a line that fits the toast.
void TestHints::longWordsWrapWhole()
{
    QFETCH(QString, text);
    QFETCH(int, mapWidth);
    QFETCH(QStringList, unbroken);
    MapView map;
    map.widget.resize(mapWidth, 400);
    HintLabel *hint = map.layout->addHint(text, 1, 0, 200);
    map.layout->activate();
    QTRY_VERIFY(hint->isVisible());
    QVERIFY2(map.widget.rect().contains(hint->geometry()), qPrintable(QTest::toString(hint->geometry())));
    QCOMPARE(hint->height(), hint->heightForWidth(hint->width()));
    const QStringList lines = hint->shownLines();
    QString whole = text;
    whole.remove(QLatin1Char('\n'));
    QCOMPARE(lines.join(QString()), whole);
    QVERIFY(lines.size() > text.count(QLatin1Char('\n')) + 1);
    const int room = hint->contentsRect().width();
    for (const QString &line : lines)
        QVERIFY2(hint->fontMetrics().horizontalAdvance(line) <= room, qPrintable(line));
    QCOMPARE(hint->height(), (lines.size() - 1) * hint->fontMetrics().lineSpacing() + hint->fontMetrics().height()
                                 + 2 * HintLabel::VerticalPadding);
    for (const QString &part : unbroken) {
        if (hint->fontMetrics().horizontalAdvance(part) > room)
            continue;
        const bool onOneLine = std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(part); });
        QVERIFY2(onOneLine, qPrintable(part + QStringLiteral(" in ") + lines.join(QStringLiteral(" | "))));
    }
    // The map keeps the width the docks leave it.
    QVERIFY(map.layout->minimumSize().width() <= mapWidth);
}

void TestHints::wordsBreakOnlyWhereTheWindowIsNarrower_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("lines");
    const QString text = QStringLiteral("Получено новое уведомление");
    // Each word fits a line of these windows: the lines break at blanks.
    QTest::newRow("wide-enough-for-the-line") << 400 << 1;
    QTest::newRow("two-words-a-line") << 200 << 2;
    QTest::newRow("a-word-a-line") << 150 << 3;
}

// The toast's text is broken into lines only where even the window is
// narrower than it, and then at blanks: no word that fits a line is broken.
void TestHints::wordsBreakOnlyWhereTheWindowIsNarrower()
{
    QFETCH(int, windowWidth);
    QFETCH(int, lines);
    const QString text = QStringLiteral("Получено новое уведомление");
    MapView map;
    map.widget.resize(windowWidth, 300);
    HintLabel *hint = map.layout->addHint(text, 0, 0, 200);
    map.layout->activate();
    QTRY_VERIFY(hint->isVisible());
    const QStringList shown = hint->shownLines();
    QCOMPARE(shown.size(), lines);
    QStringList words;
    for (const QString &line : shown) {
        QVERIFY2(hint->fontMetrics().horizontalAdvance(line.trimmed()) <= hint->contentsRect().width(), qPrintable(line));
        words += line.trimmed().split(QLatin1Char(' '));
    }
    QCOMPARE(words, text.split(QLatin1Char(' ')));
    QVERIFY(map.widget.rect().contains(hint->geometry()));
    QCOMPARE(hint->height(), hint->heightForWidth(hint->width()));
}

void TestHints::toastWrapsOverANarrowMap_data()
{
    QTest::addColumn<int>("mapWidth");
    QTest::addColumn<QString>("text");
    // The guard console at 1280x720 with the crew tasks open.
    QTest::newRow("arrival-over-the-map-between-the-docks") << 160 << QStringLiteral("Получено новое уведомление");
    QTest::newRow("login-over-a-narrow-map")
        << 249 << QStringLiteral("Авторизация пользователя [operator] на сервере [S0] успешна");
}

// A map narrower than the toast's line but wider than its words: the toast
// stands over the map, at its bottom, wrapped at blanks, no word broken and
// nothing of it over the docks beside the map.
void TestHints::toastWrapsOverANarrowMap()
{
    QFETCH(int, mapWidth);
    QFETCH(QString, text);
    WindowWithMap window(1280, 530, mapWidth);
    QVERIFY(QTest::qWaitForWindowExposed(&window.window));
    HintLabel *hint = window.layout->addHint(text, 0, 0, 200);
    QTRY_VERIFY(hint->isVisible());
    const QRect toast = hint->geometry();
    const QRect map = window.mapRect();
    const QString where = QStringLiteral("toast %1, map %2").arg(QTest::toString(toast), QTest::toString(map));
    QVERIFY2(hint->sizeHint().width() > map.width(), qPrintable(where));
    QVERIFY2(map.contains(toast), qPrintable(where));
    QVERIFY2(toast.bottom() > map.bottom() - 40, qPrintable(where));
    QVERIFY2(qAbs(toast.center().x() - map.center().x()) <= 1, qPrintable(where));
    const QStringList lines = hint->shownLines();
    QVERIFY2(lines.size() > 1, qPrintable(lines.join(QStringLiteral(" | "))));
    QStringList words;
    for (const QString &line : lines)
        words += line.trimmed().split(QLatin1Char(' '));
    QCOMPARE(words, text.split(QLatin1Char(' ')));
    QCOMPARE(hint->height(), hint->heightForWidth(hint->width()));
}

void TestHints::toastWiderThanTheMapStandsOverTheWindow_data()
{
    QTest::addColumn<int>("mapLeft");
    QTest::addColumn<int>("mapWidth");
    QTest::addColumn<QString>("text");
    // Where the toast stands across the map: centred on it, or against the
    // window's edge where centring would take it past that edge.
    QTest::addColumn<int>("alignment");

    const QString arrival = QStringLiteral("Получено новое уведомление");
    const QString login = QStringLiteral("Авторизация пользователя [operator] на сервере [S0] успешна");
    // Maps narrower than a word of the toast and its padding.
    QTest::newRow("109-px-map") << 600 << 109 << arrival << int(Qt::AlignHCenter);
    QTest::newRow("map-at-the-windows-left-edge") << 0 << 120 << login << int(Qt::AlignLeft);
    QTest::newRow("map-at-the-windows-right-edge") << 1160 << 120 << login << int(Qt::AlignRight);
}

// A map narrower than a word of the toast: the toast stands whole, on one
// line, over the window beside the map (over its docks, which show nothing
// here), centred on the map where the window allows, within the window and
// within the map's height (never over the foot band below it or the bars
// above it), above the docks.
void TestHints::toastWiderThanTheMapStandsOverTheWindow()
{
    QFETCH(int, mapLeft);
    QFETCH(int, mapWidth);
    QFETCH(QString, text);
    QFETCH(int, alignment);
    WindowWithMap window(1280, mapLeft, mapWidth);
    QVERIFY(QTest::qWaitForWindowExposed(&window.window));
    HintLabel *hint = window.layout->addHint(text, 0, 0, 200);
    QTRY_VERIFY(hint->isVisible());
    const QRect toast = hint->geometry();
    const QRect map = window.mapRect();
    const QString where = QStringLiteral("toast %1, map %2").arg(QTest::toString(toast), QTest::toString(map));
    QCOMPARE(hint->parentWidget(), &window.window);
    QVERIFY2(toast.width() > map.width(), qPrintable(where));
    QCOMPARE(hint->shownLines(), QStringList{text});
    QCOMPARE(toast.size(), hint->sizeHint());
    QVERIFY2(window.window.rect().contains(toast), qPrintable(where));
    QVERIFY2(toast.top() >= map.top() && toast.bottom() <= map.bottom(), qPrintable(where));
    QVERIFY2(toast.bottom() > map.bottom() - 40, qPrintable(where));
    const QMargins margins = window.layout->contentsMargins();
    switch (alignment) {
    case Qt::AlignHCenter:
        QVERIFY2(qAbs(toast.center().x() - map.center().x()) <= 1, qPrintable(where));
        break;
    case Qt::AlignLeft:
        QCOMPARE(toast.left(), margins.left());
        break;
    default:
        QCOMPARE(toast.right(), window.window.width() - 1 - margins.right());
        break;
    }
    // Drawn over the docks beside the map, not under them.
    QCOMPARE(window.window.childAt(toast.center()), hint);
    QCOMPARE(window.window.childAt(toast.topLeft() + QPoint(1, 1)), hint);
    QCOMPARE(window.window.childAt(toast.bottomRight() - QPoint(1, 1)), hint);
}

// A dock docked after a toast showed (made later, so stacked above it)
// takes room from the map: the toast stands anew, above the dock.
void TestHints::toastsStayAboveDocksMadeAfterThem()
{
    WindowWithMap window(1280, 530, 400);
    QVERIFY(QTest::qWaitForWindowExposed(&window.window));
    HintLabel *hint = window.layout->addHint(QStringLiteral("Получено новое уведомление"), 0, 0, 200);
    QTRY_VERIFY(hint->isVisible());
    auto *late = new QWidget(&window.window);
    late->setGeometry(680, 0, 600, window.window.height());
    late->show();
    // Narrower than "уведомление": the toast reaches over the dock.
    window.map->setGeometry(530, WindowWithMap::Top, 100, WindowWithMap::Height);
    QTRY_COMPARE(window.window.childAt(hint->geometry().center()), hint);
    QVERIFY(hint->geometry().intersects(late->geometry()));
}

// The strip the important notice's band takes at the window's foot reaches
// into the map (it is hidden, so the map has that room): the toasts stand
// above it all the same, and never lower than the map where it is higher.
void TestHints::toastsKeepAboveTheFootStrip()
{
    WindowWithMap window(1280, 530, 150);
    QVERIFY(QTest::qWaitForWindowExposed(&window.window));
    HintLabel *hint = window.layout->addHint(QStringLiteral("Получено новое уведомление"), 0, 0, 200);
    QTRY_VERIFY(hint->isVisible());
    const QRect map = window.mapRect();
    const QRect onMap = hint->geometry();
    QVERIFY(onMap.bottom() > map.bottom() - 40);

    const QPoint origin = window.window.mapToGlobal(QPoint(0, 0));
    const QRect strip(0, map.bottom() - 69, window.window.width(), 70);
    window.layout->setFootStrip([&] { return strip.translated(origin); });
    QVERIFY2(hint->geometry().bottom() < strip.top(), qPrintable(QTest::toString(hint->geometry())));
    QVERIFY(hint->geometry().bottom() > strip.top() - 40);
    QCOMPARE(hint->geometry().center().x(), onMap.center().x());
    // A strip below the map changes nothing.
    const QRect below(0, map.bottom() + 1, window.window.width(), 50);
    window.layout->setFootStrip([&] { return below.translated(origin); });
    QCOMPARE(hint->geometry(), onMap);
}

void TestHints::clearPart_data()
{
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QRect>("map");
    QTest::addColumn<QList<QRect>>("covers");
    QTest::addColumn<QRect>("expected");
    // The map area is 880x600 and as wide as the window; the stack is 400
    // wide on one line, 40 high.
    const QRect area(0, 0, 880, 600);
    QTest::newRow("nothing-over-the-map") << area << area << QList<QRect>{} << area;
    QTest::newRow("window-beside-the-map") << area << area << QList<QRect>{QRect(900, 0, 300, 600)} << area;
    // The notices dock at the map's bottom right: the part left of it, down to the bottom.
    QTest::newRow("dock-at-the-bottom-right")
        << area << area << QList<QRect>{QRect(480, 360, 400, 240)} << QRect(0, 0, 480, 600);
    // Docks at both bottom corners with a gap narrower than the stack: above
    // the lower one on one line rather than wrapped in the gap.
    QTest::newRow("docks-at-both-bottom-corners")
        << area << area << QList<QRect>{QRect(0, 400, 250, 200), QRect(550, 360, 330, 240)} << QRect(0, 0, 550, 400);
    // A gap too narrow to read in: above the lower dock, over the gap too.
    QTest::newRow("gap-too-narrow")
        << area << area << QList<QRect>{QRect(0, 400, 420, 200), QRect(440, 360, 440, 240)} << QRect(0, 0, 440, 400);
    // A window in the middle: the whole width below it, not a column beside it.
    QTest::newRow("window-in-the-middle")
        << area << area << QList<QRect>{QRect(300, 200, 280, 200)} << QRect(0, 400, 880, 200);
    // Room below a bar too low for the stack: above the bar.
    QTest::newRow("too-low-below-a-bar")
        << area << area << QList<QRect>{QRect(0, 560, 880, 30)} << QRect(0, 0, 880, 560);
    // Covered whole: the whole area (the toasts are not lost).
    QTest::newRow("covered-whole") << area << area << QList<QRect>{QRect(-10, -10, 900, 700)} << area;

    // A 250 px map between the docks of a 1280 px window.
    const QRect window(0, 0, 1280, 600);
    const QRect narrow(530, 0, 250, 600);
    QTest::newRow("narrow-map-nothing-over-it") << window << narrow << QList<QRect>{} << window;
    // The notices dock at the narrow map's bottom right, wider than the map:
    // over the map above the dock, not beside it over the docks alone.
    QTest::newRow("notices-dock-over-the-narrow-map")
        << window << narrow << QList<QRect>{QRect(430, 360, 350, 240)} << QRect(0, 0, 1280, 360);
    // A window over the narrow map's left part: the 100 px it leaves would
    // put the stack mostly over a dock; above it, over the map.
    QTest::newRow("window-over-the-maps-left-part")
        << window << narrow << QList<QRect>{QRect(530, 360, 150, 240)} << QRect(0, 0, 1280, 360);
    // The notices dock at the bottom right of a map wider than the stack:
    // above the dock, wholly over the map, rather than beside it at the
    // bottom reaching over the dock left of the map.
    QTest::newRow("dock-at-the-corner-of-a-map-wider-than-the-stack")
        << window << QRect(528, 0, 752, 600) << QList<QRect>{QRect(882, 355, 398, 245)} << QRect(0, 0, 1280, 355);
    // A window over the docks only: the map's bottom as ever.
    QTest::newRow("window-over-a-dock")
        << window << narrow << QList<QRect>{QRect(900, 300, 300, 300)} << QRect(0, 0, 900, 600);
}

void TestHints::clearPart()
{
    QFETCH(QRect, bounds);
    QFETCH(QRect, map);
    QFETCH(QList<QRect>, covers);
    QFETCH(QRect, expected);
    const int wanted = 400;
    const auto heightAt = [wanted](int width) { return 40 * qCeil(qreal(wanted) / qMax(1, width)); };
    QCOMPARE(HintLayout::clearPart(bounds, map, covers, wanted, 240, heightAt), expected);
}

void TestHints::columnIn_data()
{
    QTest::addColumn<QRect>("part");
    QTest::addColumn<QRect>("map");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<QRect>("expected");
    const QRect window(0, 0, 1280, 600);
    const QRect narrow(530, 0, 250, 600);
    QTest::newRow("centred-on-the-map") << window << narrow << 200 << QRect(555, 0, 200, 600);
    QTest::newRow("wider-than-the-map") << window << narrow << 400 << QRect(455, 0, 400, 600);
    QTest::newRow("map-at-the-left-edge") << window << QRect(0, 0, 200, 600) << 400 << QRect(0, 0, 400, 600);
    QTest::newRow("map-at-the-right-edge") << window << QRect(1080, 0, 200, 600) << 400 << QRect(880, 0, 400, 600);
    // The part as wide as it is: the stack wraps in it.
    QTest::newRow("wider-than-the-part") << QRect(0, 0, 300, 600) << narrow << 400 << QRect(0, 0, 300, 600);
    // A part over none of the map: centred on the part.
    QTest::newRow("part-beside-the-map") << QRect(0, 0, 430, 600) << narrow << 400 << QRect(15, 0, 400, 600);
    // A part over a sliver of the map: centred on it, within the part.
    QTest::newRow("part-over-a-sliver") << QRect(0, 200, 630, 400) << narrow << 400 << QRect(230, 200, 400, 400);
}

void TestHints::columnIn()
{
    QFETCH(QRect, part);
    QFETCH(QRect, map);
    QFETCH(int, wanted);
    QFETCH(QRect, expected);
    QCOMPARE(HintLayout::columnIn(part, map, wanted), expected);
}

// A window of the program over the map's bottom (a floating dock): the
// toasts stand beside it, and take the map's bottom centre again once it
// has gone.
void TestHints::hintsStandClearOfWindowsOverTheMap()
{
    MapView map;
    map.widget.resize(800, 400);
    map.widget.move(100, 100);
    QVERIFY(QTest::qWaitForWindowExposed(&map.widget));
    HintLabel *hint = map.layout->addHint(QStringLiteral("Получено новое уведомление"), 0, 0, 200);
    map.layout->activate();
    QTRY_VERIFY(hint->isVisible());
    QCOMPARE(hint->geometry().center().x(), map.widget.rect().center().x());

    QWidget dock(nullptr, Qt::Tool);
    dock.resize(400, 200);
    const QPoint mapOrigin = map.widget.mapToGlobal(QPoint(0, 0));
    dock.move(mapOrigin + QPoint(400, 200));
    dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    const auto global = [&] { return QRect(hint->mapToGlobal(QPoint(0, 0)), hint->size()); };
    QTRY_VERIFY2(!global().intersects(dock.frameGeometry()), qPrintable(QTest::toString(global())));
    QVERIFY(map.widget.rect().contains(hint->geometry()));
    QVERIFY(hint->geometry().bottom() > map.widget.height() - 40);
    QCOMPARE(hint->shownLines().size(), 1);

    // Moved over the map's bottom left: the toast goes right of it.
    dock.move(mapOrigin + QPoint(0, 200));
    QTRY_VERIFY2(!global().intersects(dock.frameGeometry()), qPrintable(QTest::toString(global())));
    QVERIFY(hint->geometry().left() >= 400);

    dock.hide();
    QTRY_COMPARE(hint->geometry().center().x(), map.widget.rect().center().x());
}

// A floating window over the bottom of a map narrower than the toast (the
// notices dock at its corner): the toast keeps clear of it, wrapped over the
// map above it, and back at the map's bottom once it has gone.
void TestHints::toastOverANarrowMapKeepsClearOfAWindowOverIt()
{
    WindowWithMap window(1200, 500, 200);
    window.window.move(40, 40);
    QVERIFY(QTest::qWaitForWindowExposed(&window.window));
    HintLabel *hint = window.layout->addHint(QStringLiteral("Получено новое уведомление"), 0, 0, 200);
    QTRY_VERIFY(hint->isVisible());
    const QRect map = window.mapRect();
    const int bottom = hint->geometry().bottom();

    QWidget dock(nullptr, Qt::Tool);
    dock.resize(350, 200);
    const QPoint origin = window.window.mapToGlobal(QPoint(0, 0));
    dock.move(origin + map.bottomRight() - QPoint(349, 199));
    dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    const auto global = [&] { return QRect(hint->mapToGlobal(QPoint(0, 0)), hint->size()); };
    QTRY_VERIFY2(!global().intersects(dock.frameGeometry()), qPrintable(QTest::toString(global())));
    QVERIFY2(map.contains(hint->geometry()), qPrintable(QTest::toString(hint->geometry())));
    QVERIFY(qAbs(hint->geometry().center().x() - map.center().x()) <= 1);

    dock.hide();
    QTRY_COMPARE(hint->geometry().bottom(), bottom);
}

QTEST_MAIN(TestHints)
#include "tst_hints.moc"
