/*
 * Drives the login dialog through its real widgets: a test fills the fields, clicks the button,
 * and checks the tryLogin signal, the texts on the form or the stored settings. The tests play the
 * server's part by calling onAuthFailed() or onAuthSuccess() themselves. Dialogs expected to
 * delete themselves are made with new and watched through a QPointer, which turns null when they
 * are gone.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "dialogauth/dialogauth.h"
#include "general/protectedstorage.h"

namespace {

// The widgets belong to the dialog, so these pointers must not be used once it has been deleted.
struct Form
{
    QLineEdit *user;
    QLineEdit *pass;
    QCheckBox *save;
    QPushButton *button;
};

// Looks the widgets up by object name, so renaming one in the dialog yields a null pointer here.
// form() is the test that checks all four.
Form formOf(DialogAuth *dialog)
{
    return {dialog->findChild<QLineEdit *>(QStringLiteral("editUser")),
            dialog->findChild<QLineEdit *>(QStringLiteral("editPass")),
            dialog->findChild<QCheckBox *>(QStringLiteral("chbSave")),
            dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))};
}

} // namespace

class TestDialogAuth : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void form();
    void windowSize_data();
    void windowSize();
    void setLoginData_data();
    void setLoginData();
    void tryLoginSplitsUser_data();
    void tryLoginSplitsUser();
    void emptyLoginOrPasswordIsNotSent_data();
    void emptyLoginOrPasswordIsNotSent();
    void buttonThroughRefusalAndSuccess();
    void rememberOnSuccess_data();
    void rememberOnSuccess();
    void closingDeletesDialog();

private:
    // Members are destroyed in reverse order, so at the end the settings write their last changes
    // while the directory still exists.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<QSettings> m_settings;
};

// QtTest calls this before each test function and each data row, so no row sees keys stored by
// another. closingDeletesDialog() relies on that when it expects no keys at all. A file in a
// temporary directory also keeps the user's own settings out of the tests.
void TestDialogAuth::init()
{
    m_dir.reset(new QTemporaryDir);
    m_settings.reset(new QSettings(m_dir->filePath(QStringLiteral("options.ini")),
                                   QSettings::IniFormat));
}

void TestDialogAuth::form()
{
    double ratio = 1.0;
    QPointer<DialogAuth> dialog = new DialogAuth(nullptr, ratio);
    const Form f = formOf(dialog);
    // The checks below use these pointers, so a missing widget has to end the test here.
    QVERIFY(f.user && f.pass && f.save && f.button);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Авторизация"));
    QCOMPARE(dialog->isModal(), true);
    QCOMPARE(bool(dialog->windowFlags() & Qt::Tool), true);
    QCOMPARE(f.user->placeholderText(), QStringLiteral("login@server"));
    QCOMPARE(f.pass->echoMode(), QLineEdit::Password);
    QCOMPARE(f.save->text(), QStringLiteral("Запомнить"));
    QCOMPARE(f.save->isChecked(), false);
    QCOMPARE(f.button->text(), QStringLiteral("ВХОД"));
    QCOMPARE(f.button->isEnabled(), true);
    QCOMPARE(f.button->minimumSize(), QSize(100, 30));
    // The logo stands in the middle of the (scaled) window.
    dialog->show();
    auto *logo = dialog->findChild<QLabel *>(QStringLiteral("label_3"));
    QVERIFY(logo);
    // geometry() is relative to the label's parent, so the comparison holds only while the label
    // sits directly in the dialog. Two pixels of slack absorb the rounding of integer centres.
    QVERIFY(qAbs(logo->geometry().center().x() - dialog->rect().center().x()) <= 2);
    // This dialog is neither closed nor accepted, so it has to be deleted by hand.
    delete dialog;
}

void TestDialogAuth::windowSize_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("expected");

    // The scaled size is cut to whole pixels, not rounded: at 1.5 the height is 231 * 1.5 = 346.5
    // and becomes 346, while the width is exactly 447.
    QTest::newRow("unscaled") << 1.0 << QSize(298, 231);
    QTest::newRow("one-and-a-half-truncated") << 1.5 << QSize(447, 346);
    QTest::newRow("double") << 2.0 << QSize(596, 462);
}

void TestDialogAuth::windowSize()
{
    QFETCH(double, ratio);
    QFETCH(QSize, expected);
    DialogAuth dialog(nullptr, ratio);
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(dialog.minimumSize(), expected);
    QCOMPARE(dialog.maximumSize(), expected);
}

void TestDialogAuth::setLoginData_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("shown");

    // The field names the database the login goes to, the default one too.
    QTest::newRow("default-database-upper") << "tovik" << "S0" << "tovik@s0";
    // The database is shown in lower case whichever way it was stored, so this row and the one
    // above give the same text.
    QTest::newRow("default-database-lower") << "tovik" << "s0" << "tovik@s0";
    QTest::newRow("no-database-is-s0") << "tovik" << "" << "tovik@s0";
    QTest::newRow("other-database") << "tovik" << "S5" << "tovik@s5";
    QTest::newRow("non-ascii-login") << "оператор" << "S2" << "оператор@s2";
    // Nothing stored: the placeholder "login@server" shows, not "@s0".
    QTest::newRow("no-login") << "" << "" << "";
}

void TestDialogAuth::setLoginData()
{
    QFETCH(QString, login);
    QFETCH(QString, database);
    QFETCH(QString, shown);
    double ratio = 1.0;
    // The dialog deletes itself when closed or accepted, so one that lives on the stack must stay
    // open until the test returns.
    DialogAuth dialog(nullptr, ratio);
    QSignalSpy spy(&dialog, &DialogAuth::tryLogin);
    dialog.setLoginData(login, QStringLiteral("pw"), database);
    QCOMPARE(formOf(&dialog).user->text(), shown);
    QCOMPARE(formOf(&dialog).pass->text(), QStringLiteral("pw"));
    // Without a login the click would only bring up the message that
    // emptyLoginOrPasswordIsNotSent() checks.
    if (login.isEmpty())
        return;
    // Sent unchanged, the shown text reaches the same login and database.
    QTest::mouseClick(formOf(&dialog).button, Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), login);
    // The signal carries login, password and database in that order. Case is ignored because the
    // field shows the database lowered: S5 is shown as tovik@s5, and that text is what gets split
    // again. A row without a database goes out as s0.
    QCOMPARE(spy.at(0).at(2).toString().toLower(), database.isEmpty() ? QStringLiteral("s0") : database.toLower());
}

void TestDialogAuth::tryLoginSplitsUser_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("database");

    // The case of a typed database is kept; only setLoginData() lowers it for display.
    QTest::newRow("login-at-database") << "operator@S5" << "operator" << "S5";
    QTest::newRow("no-at-gives-s0") << "operator" << "operator" << "s0";
    // The text is split at every @ sign and the third part is dropped.
    QTest::newRow("two-at-signs") << "a@b@c" << "a" << "b";
    // The s0 default applies only when there is no @ at all; a trailing one gives an empty
    // database.
    QTest::newRow("trailing-at-empty-database") << "a@" << "a" << "";
    QTest::newRow("non-ascii") << "оператор@s1" << "оператор" << "s1";
}

void TestDialogAuth::tryLoginSplitsUser()
{
    QFETCH(QString, user);
    QFETCH(QString, login);
    QFETCH(QString, database);

    double ratio = 1.0;
    DialogAuth dialog(nullptr, ratio);
    QSignalSpy spy(&dialog, &DialogAuth::tryLogin);
    const Form f = formOf(&dialog);
    f.user->setText(user);
    // The @ in the password shows that only the user field is split.
    f.pass->setText(QStringLiteral("p@ss"));
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators of macro arguments.
    QCOMPARE(spy.at(0),
             (QVariantList{login, QStringLiteral("p@ss"), database, QString()}));
}

void TestDialogAuth::emptyLoginOrPasswordIsNotSent_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("said");

    QTest::newRow("empty-user") << "" << "pw" << "Введите логин";
    // Blanks alone count as an empty login.
    QTest::newRow("blank-user") << "   " << "pw" << "Введите логин";
    // A database without a login in front of it is refused as well.
    QTest::newRow("database-only") << "@s5" << "pw" << "Введите логин";
    QTest::newRow("empty-password") << "operator@S5" << "" << "Введите пароль";
    // The login is checked before the password, so only the first message appears.
    QTest::newRow("both-empty-login-first") << "" << "" << "Введите логин";
}

void TestDialogAuth::emptyLoginOrPasswordIsNotSent()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, said);

    double ratio = 1.0;
    DialogAuth dialog(nullptr, ratio);
    QSignalSpy spy(&dialog, &DialogAuth::tryLogin);
    const Form f = formOf(&dialog);
    auto *error = dialog.findChild<QLabel *>(QStringLiteral("lbError"));
    QVERIFY(error);
    // isVisible() is false for every child of a hidden dialog, so the checks on the message mean
    // something only after show().
    dialog.show();
    QCOMPARE(error->isVisible(), false);
    // Remembered before the message appears, to be compared with the position afterwards.
    const int fieldsAt = f.user->y();
    f.user->setText(user);
    f.pass->setText(password);
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(spy.size(), 0);
    // The message takes a line kept for it: the fields stay where they were.
    dialog.layout()->activate();
    // Activating the layout applies a pending change at once, so a field that had been pushed down
    // would already show it here.
    QCOMPARE(f.user->y(), fieldsAt);
    QCOMPARE(error->isVisible(), true);
    QCOMPARE(error->text(), said);
    // Nothing was sent, so there is nothing to wait for.
    QCOMPARE(f.button->isEnabled(), true);
    QCOMPARE(f.button->text(), QStringLiteral("ВХОД"));

    // Typing takes the message away; a complete login goes out.
    QTest::keyClicks(f.pass, QStringLiteral("x"));
    // The message goes at the first key even when the login was the missing part and the key went
    // to the password field.
    QCOMPARE(error->isVisible(), false);
    // Both fields are filled again: a row may have left either one empty, and the password now
    // ends with the typed x.
    f.user->setText(QStringLiteral("operator@S5"));
    f.pass->setText(QStringLiteral("pw"));
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(error->isVisible(), false);
}

// Follows the button through a whole exchange: ВХОД, then ВХОД... and disabled while waiting, OK
// and enabled after a refusal, waiting again after the second click, and at last the dialog
// accepted and gone.
void TestDialogAuth::buttonThroughRefusalAndSuccess()
{
    double ratio = 1.0;
    QPointer<DialogAuth> dialog = new DialogAuth(nullptr, ratio);
    QSignalSpy tries(dialog.data(), &DialogAuth::tryLogin);
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    const Form f = formOf(dialog);
    f.user->setText(QStringLiteral("operator@S5"));
    f.pass->setText(QStringLiteral("pw"));
    dialog->show();

    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(f.button->text(), QStringLiteral("ВХОД..."));
    QCOMPARE(f.button->isEnabled(), false);
    // A disabled button cannot send a second login.
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(tries.size(), 1);

    dialog->onAuthFailed();
    // After a refusal the button reads "OK" and tries again.
    QCOMPARE(f.button->text(), QStringLiteral("OK"));
    QCOMPARE(f.button->isEnabled(), true);
    // A refusal leaves both fields filled, so the user can correct them instead of typing
    // everything again.
    QCOMPARE(f.user->text(), QStringLiteral("operator@S5"));
    QCOMPARE(f.pass->text(), QStringLiteral("pw"));

    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(tries.size(), 2);
    QCOMPARE(f.button->text(), QStringLiteral("ВХОД..."));
    QCOMPARE(f.button->isEnabled(), false);

    dialog->onAuthSuccess();
    // The accepted signal has already come when onAuthSuccess() returns, but the deletion may need
    // the event loop, which the next line keeps running for up to two seconds. The widget pointers
    // in f are dead after that.
    QCOMPARE(accepted.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.isNull(), true, 2000);
}

void TestDialogAuth::rememberOnSuccess_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("storedUser");
    QTest::addColumn<QString>("storedDatabase");

    QTest::newRow("login-at-database") << "operator@S5" << true << "operator" << "S5";
    QTest::newRow("no-at-remembers-s0") << "operator" << true << "operator" << "s0";
    // Without the tick the expected values are the ones the test stores beforehand, not the ones
    // typed.
    QTest::newRow("not-ticked-writes-nothing") << "operator@S5" << false << "old" << "s3";
}

void TestDialogAuth::rememberOnSuccess()
{
    QFETCH(QString, user);
    QFETCH(bool, ticked);
    QFETCH(QString, storedUser);
    QFETCH(QString, storedDatabase);

    // An earlier version left the password readable and the database as idServer.
    m_settings->setValue(QStringLiteral("user"), QStringLiteral("old"));
    m_settings->setValue(QStringLiteral("pass"), QStringLiteral("old-readable"));
    m_settings->setValue(QStringLiteral("database"), QStringLiteral("s3"));
    m_settings->setValue(QStringLiteral("idServer"), 3);

    double ratio = 1.0;
    // The settings remain owned by the test, which still reads them after the dialog has deleted
    // itself.
    QPointer<DialogAuth> dialog = new DialogAuth(nullptr, ratio, m_settings.data());
    const Form f = formOf(dialog);
    f.user->setText(user);
    f.pass->setText(QStringLiteral("Пароль-1"));
    f.save->setChecked(ticked);
    QTest::mouseClick(f.button, Qt::LeftButton);
    dialog->onAuthSuccess();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.isNull(), true, 2000);

    // sync() writes pending changes to the file before a second QSettings object reads it by name.
    m_settings->sync();
    QSettings reread(m_settings->fileName(), QSettings::IniFormat);
    QCOMPARE(reread.value(QStringLiteral("user")).toString(), storedUser);
    QCOMPARE(reread.value(QStringLiteral("database")).toString(), storedDatabase);
    // Remembering a login removes the old idServer key; without the tick the key stays.
    QCOMPARE(reread.contains(QStringLiteral("idServer")), !ticked);
    const QString storedPass = reread.value(QStringLiteral("pass")).toString();
    // A remembered password must be marked as protected, must not contain the typed text, and must
    // come back whole through readPassword(). Without the tick even the old readable value is left
    // untouched.
    if (ticked) {
        QCOMPARE(ProtectedStorage::isProtected(storedPass), true);
        QCOMPARE(storedPass.contains(QStringLiteral("Пароль")), false);
        QCOMPARE(ProtectedStorage::readPassword(reread, QStringLiteral("pass")),
                 QStringLiteral("Пароль-1"));
    } else {
        QCOMPARE(storedPass, QStringLiteral("old-readable"));
    }
}

// Closes the dialog while it still waits for an answer to its login: it must delete itself all the
// same.
void TestDialogAuth::closingDeletesDialog()
{
    double ratio = 1.0;
    QPointer<DialogAuth> dialog = new DialogAuth(nullptr, ratio, m_settings.data());
    dialog->show();
    QTest::mouseClick(formOf(dialog).button, Qt::LeftButton);
    dialog->close();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.isNull(), true, 2000);
    // init() began with an empty file, so a single key here would have been written by the dialog.
    QCOMPARE(m_settings->allKeys(), QStringList());
}

// The test class is declared in a .cpp file, so its moc output has to be included at the end of
// the same file.
QTEST_MAIN(TestDialogAuth)
#include "tst_dialogauth.moc"
