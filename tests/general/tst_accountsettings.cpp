/*
 * Writes small ini files into a temporary directory and checks what AccountSettings reads from
 * them or changes in them. The data rows describe the stored keys as Pairs, write() puts them into
 * a QSettings object, and a second QSettings on the same path serves for the comparison. The cases
 * cover defaults for missing keys, older forms of the database and password settings, and the
 * replacement of a readable password by a protected one.
 */
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "general/accountsettings.h"
#include "general/protectedstorage.h"

// Settings written as "key=value" pairs; a value "<sealed>:text" is stored
// in protected form.
using Pairs = QList<QPair<QString, QVariant>>;
// Lets QVariant carry Pairs, which addColumn and QFETCH need. The alias also keeps the comma
// inside QPair out of the macro argument, where the preprocessor would split it.
Q_DECLARE_METATYPE(Pairs)

static void write(QSettings &file, const Pairs &settings)
{
    for (const auto &pair : settings) {
        const QString value = pair.second.toString();
        // The mark is nine characters long, so mid(9) turns "<sealed>:pw" into "pw". Other values
        // keep their own type, such as the integer 7 for idServer.
        if (value.startsWith(QLatin1String("<sealed>:")))
            ProtectedStorage::writePassword(file, pair.first, value.mid(9));
        else
            file.setValue(pair.first, pair.second);
    }
}

class TestAccountSettings : public QObject
{
    Q_OBJECT

private slots:
    void readAccount_data();
    void readAccount();
    void clientKeyOneSpelling();
    void readablePasswordIsSealed_data();
    void readablePasswordIsSealed();
};

// A missing key and an empty one differ: no database gives "s0", an empty one stays empty, and an
// empty password is not replaced by the demo login. A database name wins over idServer, which
// otherwise supplies the number, 7 becoming "s7". A damaged protected password reads as empty
// instead of being taken for readable text.
void TestAccountSettings::readAccount_data()
{
    QTest::addColumn<Pairs>("settings");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");

    QTest::newRow("nothing-stored-demo-account") << Pairs{} << "tovik" << "tovik" << "s0";
    QTest::newRow("demo-account-configured")
        << Pairs{{"DemoLogin", "guest"}} << "guest" << "guest" << "s0";
    QTest::newRow("idServer-older-form") << Pairs{{"idServer", 7}} << "tovik" << "tovik" << "s7";
    QTest::newRow("upper-case-database-lowered")
        << Pairs{{"user", "op"}, {"pass", "<sealed>:pw"}, {"database", "S5"}, {"idServer", 7}}
        << "op" << "pw" << "s5";
    QTest::newRow("empty-database-stays-empty") << Pairs{{"database", ""}} << "tovik" << "tovik" << "";
    QTest::newRow("older-readable-password")
        << Pairs{{"user", "op"}, {"pass", "plain-old"}} << "op" << "plain-old" << "s0";
    QTest::newRow("damaged-sealed-password")
        << Pairs{{"user", "op"}, {"pass", "sodium1:AAAA"}} << "op" << "" << "s0";
    QTest::newRow("stored-empty-password") << Pairs{{"pass", ""}} << "tovik" << "" << "s0";
}

void TestAccountSettings::readAccount()
{
    QFETCH(Pairs, settings);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, database);

    QTemporaryDir dir;
    QSettings file(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    write(file, settings);
    file.sync();

    QSettings reread(file.fileName(), QSettings::IniFormat);
    const UserAccount account = AccountSettings::readAccount(reread);
    QCOMPARE(account.login, login);
    QCOMPARE(account.userPassword, password);
    QCOMPARE(account.database, database);
    // No row stores these fields, so they must hold the same starting values throughout: -1 for
    // the user, 0 for organisation and group, and no admin rights.
    QCOMPARE(account.idUser, -1);
    QCOMPARE(account.idOrg, 0);
    QCOMPARE(account.idGroup, 0);
    QCOMPARE(account.isAdmin, false);
}

void TestAccountSettings::clientKeyOneSpelling()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("options.ini"));
    {
        // The inner scope destroys the first QSettings, which writes its changes out before the
        // file is opened again.
        QSettings settings(path, QSettings::IniFormat);
        AccountSettings::setClientKey(settings, QStringLiteral("K-1"));
    }
    QSettings reread(path, QSettings::IniFormat);
    // Comparing the whole key list also catches a second spelling stored beside the expected one.
    QCOMPARE(reread.childKeys(), QStringList{QStringLiteral("clientKey")});
    QCOMPARE(AccountSettings::clientKey(reread), QStringLiteral("K-1"));
}

// The sealed column is the expected return value: true just when a readable, non-empty password
// was converted. Protected, empty and missing passwords give false.
void TestAccountSettings::readablePasswordIsSealed_data()
{
    QTest::addColumn<Pairs>("settings");
    QTest::addColumn<bool>("sealed");
    QTest::addColumn<QString>("password");

    QTest::newRow("readable-sealed") << Pairs{{"pass", "operator"}} << true << "operator";
    QTest::newRow("non-ascii-readable-sealed") << Pairs{{"pass", "пароль 1"}} << true << "пароль 1";
    QTest::newRow("already-sealed-kept") << Pairs{{"pass", "<sealed>:pw"}} << false << "pw";
    QTest::newRow("empty-left-alone") << Pairs{{"pass", ""}} << false << "";
    QTest::newRow("none-stays-none") << Pairs{} << false << "";
}

void TestAccountSettings::readablePasswordIsSealed()
{
    QFETCH(Pairs, settings);
    QFETCH(bool, sealed);
    QFETCH(QString, password);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("options.ini"));
    QSettings file(path, QSettings::IniFormat);
    write(file, settings);
    // Taken before the call, so that a password left alone can be compared with its exact stored
    // text.
    const QString before = file.value(QStringLiteral("pass")).toString();
    QCOMPARE(AccountSettings::sealReadablePassword(file), sealed);
    file.sync();

    QSettings reread(path, QSettings::IniFormat);
    const QString stored = reread.value(QStringLiteral("pass")).toString();
    if (sealed) {
        QVERIFY(ProtectedStorage::isProtected(stored));
        // Meaningful only for a non-empty password, as both sealed rows have, because a QString
        // contains the empty string in any case.
        QVERIFY(!stored.contains(password));
    } else {
        QCOMPARE(stored, before);
    }
    QCOMPARE(ProtectedStorage::readPassword(reread, QStringLiteral("pass")), password);
    // Sealing must not create the key where none was stored.
    QCOMPARE(reread.contains(QStringLiteral("pass")), !settings.isEmpty());
}

QTEST_MAIN(TestAccountSettings)
#include "tst_accountsettings.moc"
