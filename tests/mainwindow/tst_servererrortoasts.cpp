#include <QPointer>
#include <QtTest>

#include "hintviews.h"
#include "packet.pb.h"
#include "shell/servererrortoasts.h"
#include "widgets/hintlabel.h"

namespace {

using Reply = QPair<int, QString>;

QString hundredThousand()
{
    return QStringLiteral("<b>") + QString(100000 - 7, QLatin1Char('E')) + QStringLiteral("</b>");
}

QStringList texts(const HintLayout &layout)
{
    QStringList shown;
    for (const HintLabel *hint : layout.hints())
        shown << hint->text();
    return shown;
}

} // namespace

Q_DECLARE_METATYPE(QList<Reply>)

// The toasts of a burst of error replies: each text once, with a count where
// it repeats, a few texts at most with a toast of their own and one that
// counts the others; a reply without a text says so, one without code or
// text shows nothing.
class TestServerErrorToasts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void burst_data();
    void burst();
    void aTextAgainAfterItsToastWent();
};

void TestServerErrorToasts::initTestCase()
{
    HintLabel::setDurationsForTest(10, 40);
}

void TestServerErrorToasts::burst_data()
{
    QTest::addColumn<QList<Reply>>("replies");
    QTest::addColumn<QStringList>("toasts");

    const Reply database{PEDatabase, QStringLiteral("Ошибка базы данных")};
    const Reply longText{PEOther, hundredThousand()};
    const Reply codeZero{0, QStringLiteral("Запрос не выполнен")};
    const Reply noText{PEOther, QString()};
    QTest::newRow("same-text-six-times") << QVector<Reply>(6, database).toList()
                                         << QStringList{QStringLiteral("Ошибка базы данных (×6)")};
    // Six subscriptions of the object list, four error replies each.
    QList<Reply> storm;
    for (int i = 0; i < 6; ++i)
        storm << database << longText << codeZero << noText;
    QTest::newRow("four-errors-on-six-subscriptions")
        << storm
        << QStringList{QStringLiteral("Ошибка базы данных (×6)"),
                       HintLabel::shownText(hundredThousand()) + QStringLiteral(" (×6)"),
                       QStringLiteral("Запрос не выполнен (×6)"), ServerErrorToasts::othersText(6)};
    QTest::newRow("no-code-no-text") << QList<Reply>{{0, QString()}, {0, QStringLiteral("  ")}} << QStringList();
    QTest::newRow("blank-text-with-a-code") << QList<Reply>{{PEOther, QStringLiteral(" \n ")}, noText}
                                            << QStringList{ServerErrorToasts::noTextText() + QStringLiteral(" (×2)")};
    QList<Reply> different;
    for (int i = 1; i <= 10; ++i)
        different << Reply{PEOther, QStringLiteral("Ошибка %1").arg(i)};
    QTest::newRow("ten-different-texts")
        << different
        << QStringList{QStringLiteral("Ошибка 1"), QStringLiteral("Ошибка 2"), QStringLiteral("Ошибка 3"),
                       ServerErrorToasts::othersText(7)};
}

void TestServerErrorToasts::burst()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(QStringList, toasts);
    MapView map(800, 500);
    HintLayout *layout = map.layout;
    ServerErrorToasts errors(layout);
    for (const Reply &reply : replies)
        errors.show(reply.first, reply.second);
    QCOMPARE(texts(*layout), toasts);
    for (const HintLabel *hint : layout->hints()) {
        QCOMPARE(hint->kind(), 1);
        QCOMPARE(hint->showTime(), ServerErrorToasts::ShowMs);
    }
}

// A text that comes again once its toast is going makes a toast of its own,
// counting from one; so does the toast of the others.
void TestServerErrorToasts::aTextAgainAfterItsToastWent()
{
    MapView map(800, 500);
    HintLayout *layout = map.layout;
    ServerErrorToasts errors(layout);
    errors.show(PEDatabase, QStringLiteral("Ошибка базы данных"));
    errors.show(PEDatabase, QStringLiteral("Ошибка базы данных"));
    QCOMPARE(layout->hints().size(), 1);
    QPointer<HintLabel> first = layout->hints().first();
    QCOMPARE(first->repeatCount(), 2);
    QTRY_VERIFY(!first->isClosing() && first->styleSheet().contains(QStringLiteral("255, 255, 255, 255")));
    layout->removeHint(first);
    QTRY_VERIFY(!first || first->isClosing());
    errors.show(PEDatabase, QStringLiteral("Ошибка базы данных"));
    QTRY_VERIFY(!first);
    QCOMPARE(texts(*layout), QStringList{QStringLiteral("Ошибка базы данных")});
}

QTEST_MAIN(TestServerErrorToasts)
#include "tst_servererrortoasts.moc"
