/*
 * Drives the real dialog as a user would: finds its widgets by object name, types into them,
 * presses buttons or closes the window, then checks what the public interface reports. Each test
 * builds its own dialog, so nothing is shared between them. The object names used in the lookups
 * are part of the contract, because a failed lookup gives a null pointer that the tests
 * dereference.
 */
#include <QtTest>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "dialogdeviceusertag/dialogdeviceusertag.h"

class TestDialogDeviceUserTag : public QObject
{
    Q_OBJECT

private slots:
    void showsTitleTextAndIcon()
    {
        QPixmap picture(48, 48);
        picture.fill(Qt::blue);
        // The title carries markup characters on purpose: it must come back exactly as passed in.
        auto *dialog = new DialogDeviceUserTag("[17] <b>Truck</b>", "Установить метку 'На ремонте'", QIcon(picture));
        QCOMPARE(dialog->windowTitle(), QString("[17] <b>Truck</b>"));
        auto *text = dialog->findChild<QLabel *>("lbTagName");
        QCOMPARE(text->text(), QString("Установить метку 'На ремонте'"));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        // On the Qt 5 weight scale 75 is bold and 50 is normal.
        QCOMPARE(text->font().weight(), 75);
        // The 48x48 source has to be shown reduced to 32x32.
        QCOMPARE(dialog->findChild<QLabel *>("lbIcon")->pixmap(Qt::ReturnByValue).size(), QSize(32, 32));
        QCOMPARE(dialog->findChild<QLineEdit *>("edComment")->placeholderText(), QString("Комментарий"));
        QCOMPARE(dialog->comment(), QString());
        delete dialog;
    }

    void comment_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces-only-is-empty") << "   \t " << "";
        QTest::newRow("padded-text-trimmed") << "  в сервисе до пятницы  " << "в сервисе до пятницы";
        QTest::newRow("markup-kept-as-text") << "<script>x</script>" << "<script>x</script>";
    }

    void comment()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        // This dialog can live on the stack because the test never closes it.
        DialogDeviceUserTag dialog("Title", "Text", QIcon());
        dialog.findChild<QLineEdit *>("edComment")->setText(typed);
        QCOMPARE(dialog.comment(), expected);
    }

    void closingDeletesTheDialog_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("ok-accepts") << "ok" << true;
        QTest::newRow("cancel-rejects") << "cancel" << false;
        QTest::newRow("window-close-rejects") << "close" << false;
    }

    void closingDeletesTheDialog()
    {
        QFETCH(QString, how);
        QFETCH(bool, accepted);
        // QPointer turns null once the dialog is destroyed, which is how the last check sees the
        // deletion.
        QPointer<DialogDeviceUserTag> dialog = new DialogDeviceUserTag("Title", "Text", QIcon());
        QSignalSpy acceptedSpy(dialog.data(), &QDialog::accepted);
        QSignalSpy rejectedSpy(dialog.data(), &QDialog::rejected);
        QString commentSeen;
        // Reads the comment while accepted is being emitted, so the dialog must still be alive and
        // filled in at that moment.
        connect(dialog.data(), &QDialog::accepted, this, [&] { commentSeen = dialog->comment(); });
        dialog->show();
        dialog->findChild<QLineEdit *>("edComment")->setText(" замена шин ");
        auto *box = dialog->findChild<QDialogButtonBox *>("buttonBox");
        if (how == "ok")
            box->button(QDialogButtonBox::Ok)->click();
        else if (how == "cancel")
            box->button(QDialogButtonBox::Cancel)->click();
        else
            dialog->close();
        QCOMPARE(acceptedSpy.count(), accepted ? 1 : 0);
        QCOMPARE(rejectedSpy.count(), accepted ? 0 : 1);
        QCOMPARE(commentSeen, accepted ? QString("замена шин") : QString());
        // Keeps the event loop running for up to a second, so a deletion posted for later counts
        // too.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.isNull(), true, 1000);
    }
};

QTEST_MAIN(TestDialogDeviceUserTag)
#include "tst_dialogdeviceusertag.moc"
