/*
 * Exercises GeoZonesPrompts::standard() with real Qt dialogs. The tests open a prompt on a visible
 * parent, find the dialog among the parent's children, operate it from code and compare what the
 * callback recorded with what was chosen. Two data-driven tests cover both outcomes of a question
 * and of a text input.
 */
#include <QAbstractButton>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QtTest>

#include "geozones/geozonesprompts.h"

// The standard boxes return at once and answer later, when the operator
// has chosen: no nested event loop.
class TestGeoZonesPrompts : public QObject
{
    Q_OBJECT

private slots:
    void questionAnswersLater_data();
    void questionAnswersLater();
    void textInput_data();
    void textInput();
    void warningIsPlainText();
    void boxDiesWithItsParentUnanswered();
};

void TestGeoZonesPrompts::questionAnswersLater_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

void TestGeoZonesPrompts::questionAnswersLater()
{
    QFETCH(int, button);
    QFETCH(bool, yes);
    QWidget parent;
    parent.show();
    QList<bool> answers;
    const QString text = QStringLiteral("Удалить группу<br><b>'&lt;i&gt;Склады&lt;/i&gt;'</b>?");
    GeoZonesPrompts::standard().question(&parent, QStringLiteral("Предупреждение"), text,
                                         [&answers](bool answer) { answers << answer; });
    // Still empty here: the call has returned while the box waits, which a blocking exec() could
    // not do.
    QVERIFY(answers.isEmpty());
    // QPointer turns null when the box is destroyed, which lets the last check of this test prove
    // that an answered box deletes itself.
    QPointer<QMessageBox> box = parent.findChild<QMessageBox *>();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Предупреждение"));
    QCOMPARE(box->textFormat(), Qt::RichText);
    // The text arrives unchanged, so escaping a name is the caller's job: the entities make the
    // group's <i> show as characters while <b> still formats.
    QCOMPARE(box->text(), text);
    box->button(QMessageBox::StandardButton(button))->click();
    QCOMPARE(answers, QList<bool>{yes});
    QTRY_VERIFY(box.isNull());
}

void TestGeoZonesPrompts::textInput_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("cancelled") << false;
}

void TestGeoZonesPrompts::textInput()
{
    QFETCH(bool, accept);
    QWidget parent;
    parent.show();
    QList<QPair<bool, QString>> answers;
    GeoZonesPrompts::standard().text(&parent, QStringLiteral("Создание геозоны"),
                                     QStringLiteral("Введите название геозоны"), QStringLiteral("Новая геозона"),
                                     [&answers](bool accepted, const QString &text) { answers << qMakePair(accepted, text); });
    QVERIFY(answers.isEmpty());
    QPointer<QInputDialog> dialog = parent.findChild<QInputDialog *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->labelText(), QStringLiteral("Введите название геозоны"));
    QCOMPARE(dialog->textValue(), QStringLiteral("Новая геозона"));
    dialog->setTextValue(QStringLiteral("Склад №2"));
    if (accept)
        dialog->accept();
    else
        dialog->reject();
    // One call per dialog, on either outcome. Cancelling passes an empty string even though new
    // text had been typed.
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().first, accept);
    QCOMPARE(answers.first().second, accept ? QStringLiteral("Склад №2") : QString());
    QTRY_VERIFY(dialog.isNull());
}

void TestGeoZonesPrompts::warningIsPlainText()
{
    QWidget parent;
    parent.show();
    GeoZonesPrompts::standard().warning(&parent, QStringLiteral("Ошибка"), QStringLiteral("<b>Укажите</b>"));
    auto *box = parent.findChild<QMessageBox *>();
    QVERIFY(box);
    // With plain text the tags in the message are displayed literally.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->icon(), QMessageBox::Warning);
}

void TestGeoZonesPrompts::boxDiesWithItsParentUnanswered()
{
    int answers = 0;
    auto *parent = new QWidget;
    parent->show();
    GeoZonesPrompts::standard().question(parent, QStringLiteral("Предупреждение"), QStringLiteral("Сохранить изменения?"),
                                         [&answers](bool) { ++answers; });
    delete parent;
    // Runs deletions still pending after the parent is gone, so an answer given on that path would
    // be counted too. The callback refers to a local variable, which is why a late call matters.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(answers, 0);
}

QTEST_MAIN(TestGeoZonesPrompts)
#include "tst_geozonesprompts.moc"
