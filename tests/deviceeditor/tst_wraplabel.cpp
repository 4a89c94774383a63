#include <QtTest>

#include "dialogdeviceeditor/wraplabel.h"

namespace {

const QChar Ellipsis(0x2026);

QString repeated(const QString &piece, int times, const QString &joint = QString())
{
    QStringList pieces;
    for (int i = 0; i < times; ++i)
        pieces << piece;
    return pieces.join(joint);
}

} // namespace

// The object editor's name label: it wraps a long name at words in the
// width it is given and never asks for more; only a word wider than that is
// shortened, and then the whole name is its tool tip.
class TestWrapLabel : public QObject
{
    Q_OBJECT

private slots:
    void showsAsMuchAsItsWidthHolds_data();
    void showsAsMuchAsItsWidthHolds();
    void widerAgainShowsTheWholeText();
};

void TestWrapLabel::showsAsMuchAsItsWidthHolds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shortened");
    const QString word = repeated(QStringLiteral("Рефрижератор"), 12);
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("fits-one-line") << QStringLiteral("МАЗ Е192АН16") << false;
    QTest::newRow("wraps-at-blanks") << repeated(QStringLiteral("Refrigerated milk tanker"), 8, QStringLiteral(" "))
                                     << false;
    QTest::newRow("wraps-at-hyphens") << repeated(QStringLiteral("молоковоз"), 16, QStringLiteral("-")) << false;
    QTest::newRow("one-wide-word") << word << true;
    QTest::newRow("wide-word-among-short") << QStringLiteral("ООО ") + word + QStringLiteral(" №5") << true;
    QTest::newRow("blanks-kept") << QStringLiteral("  ") + word + QStringLiteral("  конец") << true;
}

void TestWrapLabel::showsAsMuchAsItsWidthHolds()
{
    QFETCH(QString, text);
    QFETCH(bool, shortened);
    WrapLabel label;
    label.setTextFormat(Qt::PlainText);
    const int width = label.fontMetrics().averageCharWidth() * 30;
    label.resize(width, 400);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    label.setWholeText(text);

    QCOMPARE(label.wholeText(), text);
    QCOMPARE(label.isShortened(), shortened);
    QCOMPARE(label.toolTip(), shortened ? text : QString());
    // Nothing sticks out of the label, wrapped as it wraps.
    const QRect laidOut = label.fontMetrics().boundingRect(QRect(0, 0, label.contentsRect().width(), 100000),
                                                           Qt::TextWordWrap, label.text());
    QVERIFY2(laidOut.width() <= label.contentsRect().width(),
             qPrintable(QStringLiteral("%1 > %2: %3").arg(laidOut.width()).arg(label.contentsRect().width())
                            .arg(label.text())));
    // The label never asks for the width of the text.
    QVERIFY(label.minimumSizeHint().width() <= label.fontMetrics().averageCharWidth() * 10);
    if (!shortened) {
        QCOMPARE(label.text(), text);
        return;
    }
    // Only the wide word is shortened, in its middle: the rest stays as it is.
    QCOMPARE(label.text().count(Ellipsis), 1);
    const QStringList around = text.split(QRegularExpression(QStringLiteral("Рефрижератор\\S*")));
    QVERIFY2(label.text().startsWith(around.first() + QStringLiteral("Реф")), qPrintable(label.text()));
    QVERIFY2(label.text().endsWith(QStringLiteral("ратор") + around.last()), qPrintable(label.text()));
}

void TestWrapLabel::widerAgainShowsTheWholeText()
{
    WrapLabel label;
    const int charWidth = label.fontMetrics().averageCharWidth();
    label.resize(charWidth * 20, 200);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    const QString word = repeated(QStringLiteral("Tanker"), 10);
    label.setWholeText(word);
    QCOMPARE(label.isShortened(), true);
    label.resize(charWidth * 200, 200);
    QTRY_COMPARE_WITH_TIMEOUT(label.text(), word, 2000);
    QCOMPARE(label.toolTip(), QString());
    label.resize(charWidth * 20, 200);
    QTRY_COMPARE_WITH_TIMEOUT(label.isShortened(), true, 2000);
    QCOMPARE(label.toolTip(), word);
}

QTEST_MAIN(TestWrapLabel)
#include "tst_wraplabel.moc"
