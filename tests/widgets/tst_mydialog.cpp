/*
 * Runs the modal MyDialog::ask() and answers it from within its own event loop. Each data row
 * names the check box text, whether to tick it and how to close the dialog. A queued lambda finds
 * the open dialog, records what it shows and presses the button. The checks then compare the
 * returned result, the flag and the recorded texts.
 */
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "mydialog/mydialog.h"

class TestMyDialog : public QObject
{
    Q_OBJECT
private slots:
    void ask_data();
    void ask();
};

void TestMyDialog::ask_data()
{
    QTest::addColumn<QString>("checkBoxText");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("expectedResult");
    QTest::addColumn<bool>("expectedFlag");

    const QString doNotAsk = QStringLiteral("Больше не спрашивать");
    QTest::newRow("check-box-ticked-ok") << doNotAsk << true << "ok" << int(QDialog::Accepted) << true;
    QTest::newRow("check-box-unticked-ok") << doNotAsk << false << "ok" << int(QDialog::Accepted) << false;
    QTest::newRow("check-box-ticked-cancel") << doNotAsk << true << "cancel" << int(QDialog::Rejected) << true;
    // With no check box text the flag has to keep the true it started with, although tick is
    // false.
    QTest::newRow("no-check-box-flag-untouched") << QString() << false << "ok" << int(QDialog::Accepted) << true;
    QTest::newRow("no-check-box-closed") << QString() << false << "close" << int(QDialog::Rejected) << true;
}

void TestMyDialog::ask()
{
    QFETCH(QString, checkBoxText);
    QFETCH(bool, tick);
    QFETCH(QString, answer);

    QWidget parent;
    parent.show();
    QPointer<MyDialog> seen;
    bool checkBoxShown = false;
    QString message;
    QString title;
    // The timer has to be armed before ask(), which blocks until the dialog closes; the lambda
    // then runs inside that modal loop, so its references to locals stay valid.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<MyDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        seen = dialog;
        title = dialog->windowTitle();
        message = dialog->findChild<QLabel *>(QStringLiteral("lbMessage"))->text();
        auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("chBoxDoNotShow"));
        // Visibility can only be read while the dialog is open, so it is stored for the comparison
        // after ask() returns.
        checkBoxShown = box->isVisible();
        if (tick)
            box->setChecked(true);
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (answer == QLatin1String("ok"))
            buttons->button(QDialogButtonBox::Ok)->click();
        else if (answer == QLatin1String("cancel"))
            buttons->button(QDialogButtonBox::Cancel)->click();
        else
            dialog->close();
    });

    // A flag already set shows whether ask() wrote it.
    bool flag = true;
    const QString question = QStringLiteral("Установить эту папку по-умолчанию?\n<b>/tmp/отчёты</b>");
    const int result = MyDialog::ask(&parent, QStringLiteral("Отчёты"), question, &flag, checkBoxText);
    QTEST(result, "expectedResult");
    QTEST(flag, "expectedFlag");
    QCOMPARE(checkBoxShown, !checkBoxText.isEmpty());
    QCOMPARE(title, QStringLiteral("Отчёты"));
    QCOMPARE(message, question);
    QVERIFY(!seen.isNull());
    // The dialog still exists when ask() returns and is destroyed once events are processed, which
    // this retrying check lets happen.
    QTRY_VERIFY(seen.isNull());
}

QTEST_MAIN(TestMyDialog)
#include "tst_mydialog.moc"
