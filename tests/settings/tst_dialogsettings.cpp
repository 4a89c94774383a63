/*
 * Runs the real settings dialog against an options file that the tests own, and checks it from
 * both sides: what the controls show after opening and what the file holds after OK or Cancel. A
 * test seeds the file first, since open() builds the dialog from it, then changes controls by
 * object name, saves and reads the keys back. Several tests also ask the settings' readers,
 * ConnectionSettings and MyWebView, so that the dialog and its readers must agree on defaults. The
 * fixture keeps one dialog at a time and answers its questions through recorded prompts, so no
 * test waits for an operator. Most cases are data-driven, with a _data slot giving the rows for
 * the test of the same name.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrlQuery>

#include "appsettings/appsettings.h"
#include "dialogsettingstest.h"
#include "general/protectedstorage.h"
#include "reports/reportsoptions.h"
#include "session/connectionsettings.h"
#include "webmap/mywebview.h"

namespace {

// A value, none the default, for every key the dialog shows.
QVariantMap everyKeyStored()
{
    // The Map keys are negative: "Map/NoYandex" false means a ticked box. "Proxy/Password" is left
    // out on purpose, because a readable password is rewritten as soon as the dialog reads it, and
    // the tests that compare the file before and after would then see a change.
    return {{"AutoInstall", true},
            {"GuardMode", true},
            {"SoftOpenGL", true},
            {"CleanData", true},
            {"CustomTimeZone", 10800},
            {"Proxy/Enabled", true},
            {"Proxy/HostName", "proxy.local"},
            {"Proxy/Port", "3129"},
            {"Proxy/User", "пользователь"},
            {"Map/Url", "http://maps.local/"},
            {"Map/NoYandex", false},
            {"Map/No2Gis", false},
            {"Map/NoBing", true},
            {"Reports/UseDefaultPath", true},
            {"Reports/DefaultPath", "/reports"},
            {"Reports/AutoOpen", false},
            {"Reports/DockViewMode", true},
            {"Notices/Sound", true},
            {"Notices/RiseOnNew", true}};
}

}

// Runs once, before the tests. setUpCase moves the process into a temporary folder and makes the
// program folder there that open() later hands to the dialog.
void TstDialogSettings::initTestCase()
{
    m_oldCurrent = QDir::currentPath();
    setUpCase();
}

// Qt Test calls this before every test function and again before every data row, so a row starts
// with an empty options file, fresh prompts that answer yes and a new client. Tests that do not
// call Options::reset themselves rely on that.
void TstDialogSettings::init()
{
    initEach();
}

// Also runs after a failed check, which leaves the test early with its dialog still open.
// cleanupEach deletes the dialog before the client, because the dialog was given a plain pointer
// to that client.
void TstDialogSettings::cleanup()
{
    cleanupEach();
}

// Stores a value for the keys in the table, checks the controls, turns them all round, saves and
// reads the keys again. Starting from values that are not the defaults means a control that
// ignored its key would show the wrong state at once.
void TstDialogSettings::keyTableRoundTrip()
{
    Options::reset(everyKeyStored());
    DialogSettings *d = open(offlineClient());
    QCOMPARE(d->isVisible(), true);
    QCOMPARE(d->windowTitle(), QStringLiteral("Настройки"));
    QCOMPARE(child<QCheckBox>(d, "chBoxAutoUpdate")->isChecked(), true);
    QCOMPARE(child<QCheckBox>(d, "chBoxGuardAddon")->isChecked(), true);
    QCOMPARE(child<QCheckBox>(d, "chBoxSoftOpenGL")->isChecked(), true);
    // A clean-up asked for and not yet carried out shows as asked for.
    QCOMPARE(child<QCheckBox>(d, "chBoxCleanData")->isChecked(), true);
    // The combo box keeps the offset in seconds as item data: 10800 is three hours, which is
    // Moscow time.
    QCOMPARE(child<QComboBox>(d, "cmBoxTimeZone")->currentText(), QStringLiteral("Московское время (МСК)"));
    QCOMPARE(child<QCheckBox>(d, "chBoxUseProxy")->isChecked(), true);
    QCOMPARE(child<QLineEdit>(d, "edProxyHostName")->isEnabled(), true);
    QCOMPARE(child<QLineEdit>(d, "edProxyHostName")->text(), QStringLiteral("proxy.local"));
    QCOMPARE(child<QLineEdit>(d, "edProxyPort")->text(), QStringLiteral("3129"));
    QCOMPARE(child<QLineEdit>(d, "edProxyLogin")->text(), QStringLiteral("пользователь"));
    QCOMPARE(child<QLineEdit>(d, "edMapUrl")->text(), QStringLiteral("http://maps.local/"));
    // The stored key asks for the layer, but the box is expected ticked only where Qt has SSL
    // support; on a build without it the same key must show a clear box.
    QCOMPARE(child<QCheckBox>(d, "chBoxYandex")->isChecked(), QSslSocket::supportsSsl());
    QCOMPARE(child<QCheckBox>(d, "chBox2GIS")->isChecked(), true);
    QCOMPARE(child<QCheckBox>(d, "chBoxBing")->isChecked(), false);
    QCOMPARE(child<QCheckBox>(d, "chBoxDefaultPath")->isChecked(), true);
    QCOMPARE(child<QPushButton>(d, "btnDefaultPath")->isEnabled(), true);
    // The chosen folder is kept in the button's dynamic property "path", so the test reads it
    // there and not from a visible text.
    QCOMPARE(child<QPushButton>(d, "btnDefaultPath")->property("path").toString(), QStringLiteral("/reports"));
    QCOMPARE(child<QCheckBox>(d, "chBoxAutoOpen")->isChecked(), false);
    QCOMPARE(child<QCheckBox>(d, "chBoxDockViewMode")->isChecked(), true);
    QCOMPARE(child<QCheckBox>(d, "chBoxNoticesSound")->isChecked(), true);
    QCOMPARE(child<QCheckBox>(d, "chBoxNoticesRiseOnNew")->isChecked(), true);

    // Every control flipped.
    child<QCheckBox>(d, "chBoxAutoUpdate")->setChecked(false);
    child<QCheckBox>(d, "chBoxGuardAddon")->setChecked(false);
    child<QCheckBox>(d, "chBoxSoftOpenGL")->setChecked(false);
    child<QCheckBox>(d, "chBoxCleanData")->setChecked(false);
    auto *zone = child<QComboBox>(d, "cmBoxTimeZone");
    // Picked by offset and not by position, so the test does not depend on the order of the zones.
    // 43200 is twelve hours; findData gives -1 if the table lacks it.
    zone->setCurrentIndex(zone->findData(43200));
    child<QCheckBox>(d, "chBoxUseProxy")->setChecked(false);
    // Switching the proxy off disables its fields, yet setText still works on a disabled field.
    // The texts set below must therefore be saved although the proxy is off.
    QCOMPARE(child<QLineEdit>(d, "edProxyHostName")->isEnabled(), false);
    child<QLineEdit>(d, "edProxyHostName")->setText(QStringLiteral("other.proxy"));
    // Not a number, and accepted here because the proxy is off. With the proxy on, such a port is
    // refused, as proxyCheckedBeforeSaving shows.
    child<QLineEdit>(d, "edProxyPort")->setText(QStringLiteral("не число"));
    child<QLineEdit>(d, "edProxyLogin")->setText(QStringLiteral("u2"));
    child<QLineEdit>(d, "edMapUrl")->setText(QStringLiteral("http://maps2.local/"));
    child<QCheckBox>(d, "chBoxYandex")->setChecked(false);
    child<QCheckBox>(d, "chBox2GIS")->setChecked(false);
    child<QCheckBox>(d, "chBoxBing")->setChecked(true);
    child<QCheckBox>(d, "chBoxDefaultPath")->setChecked(false);
    child<QCheckBox>(d, "chBoxAutoOpen")->setChecked(true);
    child<QCheckBox>(d, "chBoxDockViewMode")->setChecked(false);
    child<QCheckBox>(d, "chBoxNoticesSound")->setChecked(false);
    child<QCheckBox>(d, "chBoxNoticesRiseOnNew")->setChecked(false);
    save(d);

    QCOMPARE(Options::value("AutoInstall").toBool(), false);
    QCOMPARE(Options::value("GuardMode").toBool(), false);
    QCOMPARE(Options::value("SoftOpenGL").toBool(), false);
    // Cleared, the clean-up is called off.
    QCOMPARE(Options::value("CleanData").toBool(), false);
    QCOMPARE(Options::value("CustomTimeZone").toInt(), 43200);
    QCOMPARE(Options::value("Proxy/Enabled").toBool(), false);
    QCOMPARE(Options::value("Proxy/HostName").toString(), QStringLiteral("other.proxy"));
    QCOMPARE(Options::value("Proxy/Port").toString(), QStringLiteral("не число"));
    QCOMPARE(Options::value("Proxy/User").toString(), QStringLiteral("u2"));
    QCOMPARE(Options::value("Map/Url").toString(), QStringLiteral("http://maps2.local/"));
    // The negative keys again: the layer boxes for Yandex and 2GIS were cleared, so their keys
    // become true, while Bing was ticked and its key becomes false.
    QCOMPARE(Options::value("Map/NoYandex").toBool(), true);
    QCOMPARE(Options::value("Map/No2Gis").toBool(), true);
    QCOMPARE(Options::value("Map/NoBing").toBool(), false);
    QCOMPARE(Options::value("Reports/UseDefaultPath").toBool(), false);
    // Only the use of the folder was switched off; the folder itself stays stored and is there
    // when the box is ticked again.
    QCOMPARE(Options::value("Reports/DefaultPath").toString(), QStringLiteral("/reports"));
    QCOMPARE(Options::value("Reports/AutoOpen").toBool(), true);
    QCOMPARE(Options::value("Reports/DockViewMode").toBool(), false);
    QCOMPARE(Options::value("Notices/Sound").toBool(), false);
    QCOMPARE(Options::value("Notices/RiseOnNew").toBool(), false);
    // Guard mode, software OpenGL and the time zone changed: the restart notice came first.
    QCOMPARE(m_prompts.informations.size(), 1);

    // The dialog deletes itself once it has finished.
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog.isNull(), 2000);

    // Opened again, a clean-up asked for shows until the next login has done it.
    d = open(offlineClient());
    // The first save wrote false, so the box opens clear. It is ticked and saved next, and as
    // nothing in this test logs in, the following dialog must show it ticked.
    QCOMPARE(child<QCheckBox>(d, "chBoxCleanData")->isChecked(), false);
    QCOMPARE(child<QCheckBox>(d, "chBoxDockViewMode")->isChecked(), false);
    child<QCheckBox>(d, "chBoxCleanData")->setChecked(true);
    save(d);
    QCOMPARE(Options::value("CleanData").toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog.isNull(), 2000);
    d = open(offlineClient());
    QCOMPARE(child<QCheckBox>(d, "chBoxCleanData")->isChecked(), true);
}

// Edits a tick box, a text field and a layer, then cancels. The emptied map address matters most:
// on OK it would remove the key.
void TstDialogSettings::cancelWritesNothing()
{
    Options::reset({{"GuardMode", false}, {"Map/Url", "http://maps.local/"}});
    // The bytes of the file are kept, not its values, so that even a rewrite with equal values in
    // another order or form would be noticed.
    const QByteArray before = Options::raw();
    DialogSettings *d = open(offlineClient());
    child<QCheckBox>(d, "chBoxGuardAddon")->setChecked(true);
    child<QLineEdit>(d, "edMapUrl")->clear();
    child<QCheckBox>(d, "chBoxBing")->setChecked(false);
    // The spy has to exist before the click, because the signal would be sent while the click is
    // being handled.
    QSignalSpy applied(d, &DialogSettings::applySettings);
    child<QPushButton>(d, "btnCancel")->click();
    QCOMPARE(applied.count(), 0);
    QCOMPARE(d->result(), int(QDialog::Rejected));
    // The file is compared after the dialog is gone, so a write made while it closes or is
    // destroyed would be caught too.
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog.isNull(), 2000);
    QCOMPARE(Options::raw(), before);
    QCOMPARE(m_prompts.informations, QStringList());
}

// Covers values that have no plain form in the dialog: an emptied address, an offset the table
// does not know, and keys that are absent and must stay absent.
void TstDialogSettings::emptyFieldsRemoveOrDefault()
{
    Options::reset({{"Map/Url", "http://maps.local/"}, {"CustomTimeZone", 99}});
    DialogSettings *d = open(offlineClient());
    // An offset the table does not know leaves local time chosen.
    QCOMPARE(child<QComboBox>(d, "cmBoxTimeZone")->currentText(), QStringLiteral("Местное время"));
    // Absent keys show what their readers take them for.
    QCOMPARE(child<QCheckBox>(d, "chBoxDockViewMode")->isChecked(), false);
    QCOMPARE(child<QCheckBox>(d, "chBoxCleanData")->isChecked(), false);
    QCOMPARE(child<QCheckBox>(d, "chBoxAutoOpen")->isChecked(), true);
    // Without stored keys the two layers differ: Yandex counts as switched off and Bing as
    // switched on.
    QCOMPARE(child<QCheckBox>(d, "chBoxYandex")->isChecked(), false);
    QCOMPARE(child<QCheckBox>(d, "chBoxBing")->isChecked(), true);
    QCOMPARE(child<QPushButton>(d, "btnDefaultPath")->isEnabled(), false);
    child<QLineEdit>(d, "edMapUrl")->clear();
    save(d);
    QCOMPARE(m_prompts.informations.size(), 1); // the time zone differs from the stored one
    QCOMPARE(Options::contains("Map/Url"), false);
    // Nobody touched the zone, but 99 was shown as local time, so saving replaces it with local
    // time's own value, -1. That difference is also what brings up the notice.
    QCOMPARE(Options::value("CustomTimeZone").toInt(), -1);
    // These two keys were absent and their controls were not changed, so saving must not write the
    // shown defaults into the file.
    QCOMPARE(Options::contains("Reports/DockViewMode"), false);
    QCOMPARE(Options::contains("Reports/DefaultPath"), false);
}

// Takes the expected values from the code that reads the options, not from literals, so that a
// default changed on one side alone makes the test fail. The file is empty here, as init left it.
void TstDialogSettings::absentKeysShowWhatTheirReadersUse()
{
    DialogSettings *d = open(offlineClient());
    // The reports page opens in its tab, and finished reports open by themselves.
    QCOMPARE(child<QCheckBox>(d, "chBoxDockViewMode")->isChecked(), ReportsOptions::DockViewModeDefault);
    // The check before this one proves agreement with the reader; this one also fixes the value,
    // so changing the shared default is noticed.
    QCOMPARE(child<QCheckBox>(d, "chBoxDockViewMode")->isChecked(), false);
    QCOMPARE(child<QCheckBox>(d, "chBoxAutoOpen")->isChecked(), ReportsOptions::AutoOpenDefault);
    QCOMPARE(child<QCheckBox>(d, "chBoxDefaultPath")->isChecked(), ReportsOptions::UseDefaultPathDefault);
    // The proxy fields are empty: what the connection would use once the
    // proxy is switched on is their grey hint, not text to type after.
    const ConnectionSettings used = ConnectionSettings::read(*AppSettings::open());
    QCOMPARE(child<QCheckBox>(d, "chBoxUseProxy")->isChecked(), used.proxyEnabled);
    QCOMPARE(child<QLineEdit>(d, "edProxyHostName")->text(), QString());
    QCOMPARE(child<QLineEdit>(d, "edProxyHostName")->placeholderText(), used.proxyHost);
    QCOMPARE(child<QLineEdit>(d, "edProxyPort")->text(), QString());
    QCOMPARE(child<QLineEdit>(d, "edProxyPort")->placeholderText(), QString::number(used.proxyPort));
    QCOMPARE(child<QLineEdit>(d, "edProxyLogin")->text(), QString());
    QCOMPARE(child<QLineEdit>(d, "edProxyLogin")->placeholderText(), used.proxyUser);
    // The password has no hint to compare; its field must hold just the text that the connection
    // reads.
    QCOMPARE(child<QLineEdit>(d, "edProxyPassword")->text(), used.proxyPassword);
    // The map page's layers.
    const QUrlQuery layers(MyWebView::mapUrl(*AppSettings::open(), QStringLiteral("http://map/")));
    // mapUrl puts the layers into the address as query items with the value "1" when they are on,
    // so the test learns from the address what the map page would be told.
    QCOMPARE(child<QCheckBox>(d, "chBoxYandex")->isChecked(), layers.queryItemValue(QStringLiteral("yandex")) == "1");
    QCOMPARE(child<QCheckBox>(d, "chBox2GIS")->isChecked(), layers.queryItemValue(QStringLiteral("2gis")) == "1");
    QCOMPARE(child<QCheckBox>(d, "chBoxBing")->isChecked(), layers.queryItemValue(QStringLiteral("bing")) == "1");
    // Ticking a layer reaches the map page under the same key.
    child<QCheckBox>(d, "chBox2GIS")->setChecked(true);
    save(d);
    // Builds the address anew from the saved options, which proves that the dialog wrote the key
    // that the map page reads.
    const QUrlQuery saved(MyWebView::mapUrl(*AppSettings::open(), QStringLiteral("http://map/")));
    QCOMPARE(saved.queryItemValue(QStringLiteral("2gis")), QStringLiteral("1"));
}

// Profiles that must come through an untouched save unchanged. They range from no keys at all to
// all of the table's keys.
void TstDialogSettings::savingUnchangedWritesNothing_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::newRow("fresh-profile") << QVariantMap();
    QTest::newRow("reports-keys-stored") << QVariantMap{{"Reports/UseDefaultPath", true},
                                                        {"Reports/DefaultPath", "/отчеты"},
                                                        {"Reports/AutoOpen", false},
                                                        {"Reports/DockViewMode", true}};
    // These values equal the defaults but were stored explicitly. Saving must not drop them as
    // needless, just as it must not add them to a fresh profile.
    QTest::newRow("reports-keys-at-defaults") << QVariantMap{{"Reports/AutoOpen", true},
                                                             {"Reports/DockViewMode", false}};
    // Shown as empty fields, as absent keys are, and kept as they are.
    QTest::newRow("proxy-keys-empty") << QVariantMap{{"Proxy/Enabled", true},
                                                     {"Proxy/HostName", ""},
                                                     {"Proxy/Port", ""},
                                                     {"Proxy/User", ""}};
    QTest::newRow("proxy-keys-at-defaults") << QVariantMap{{"Proxy/Enabled", true},
                                                           {"Proxy/HostName", "localhost"},
                                                           {"Proxy/Port", "3128"},
                                                           {"Proxy/User", "user"}};
    QVariantMap everyKey = everyKeyStored();
    // The table has no server key, so it is added here. The part after the semicolon must survive;
    // shortening the value to "auto" would count as a change.
    everyKey.insert(QStringLiteral("Server"), QStringLiteral("auto;demo.local"));
    QTest::newRow("every-key-stored") << everyKey;
}

// Opens the dialog and presses OK without touching a control.
void TstDialogSettings::savingUnchangedWritesNothing()
{
    QFETCH(QVariantMap, stored);
    Options::reset(stored);
    // Read before the dialog opens, so a key changed by mere opening is reported as well as one
    // changed by saving. Values are compared here, not bytes: changedKeys lists keys that were
    // added, altered or removed.
    const QVariantMap before = Options::all();
    DialogSettings *d = open(offlineClient());
    save(d);
    QCOMPARE(m_prompts.informations, QStringList());
    QCOMPARE(Options::changedKeys(before, Options::all()), QStringList());
    const QStringList reportKeys{"Reports/UseDefaultPath", "Reports/DefaultPath", "Reports/AutoOpen",
                                 "Reports/DockViewMode"};
    for (const QString &key : reportKeys)
        QCOMPARE(Options::contains(key), stored.contains(key));
}

// A row names a control and the one key it may change. Some rows start from an empty file and some
// from stored values, since writing shown defaults would go unnoticed when the keys already exist.
void TstDialogSettings::onlyTheChangedKeyIsWritten_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    const QVariantMap stored{{"Reports/AutoOpen", false}, {"Notices/Sound", true}, {"CustomTimeZone", 10800},
                             {"Proxy/HostName", "proxy.local"}};
    QTest::newRow("time-zone-fresh-profile") << QVariantMap() << "cmBoxTimeZone" << "CustomTimeZone";
    QTest::newRow("time-zone-stored-profile") << stored << "cmBoxTimeZone" << "CustomTimeZone";
    QTest::newRow("report-in-own-window") << QVariantMap() << "chBoxDockViewMode" << "Reports/DockViewMode";
    QTest::newRow("notice-sound-off") << stored << "chBoxNoticesSound" << "Notices/Sound";
    // The defaults shown are a proxy that can be switched on as it stands.
    QTest::newRow("proxy-on-fresh-profile") << QVariantMap() << "chBoxUseProxy" << "Proxy/Enabled";
    // With no key stored the Bing box opens ticked, so turning it round clears it and writes
    // "Map/NoBing".
    QTest::newRow("bing-off-fresh-profile") << QVariantMap() << "chBoxBing" << "Map/NoBing";
}

void TstDialogSettings::onlyTheChangedKeyIsWritten()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, control);
    QFETCH(QString, key);
    Options::reset(stored);
    const QVariantMap before = Options::all();
    DialogSettings *d = open(offlineClient());
    // The cast tells the two kinds of control apart: a combo box takes this branch, anything else
    // is handled as a tick box. A shown zone of 10800 is changed to 7200, as is local time; only
    // 7200 itself would go to 10800.
    if (auto *zone = qobject_cast<QComboBox *>(d->findChild<QWidget *>(control))) {
        // Another zone than the one shown.
        zone->setCurrentIndex(zone->findData(zone->currentData().toInt() == 7200 ? 10800 : 7200));
    } else {
        auto *box = child<QCheckBox>(d, qPrintable(control));
        box->setChecked(!box->isChecked());
    }
    save(d);
    // The list must hold exactly this key, so a second key written along with it fails the row,
    // and so does a save that writes nothing.
    QCOMPARE(Options::changedKeys(before, Options::all()), QStringList{key});
}

void TstDialogSettings::proxyPasswordIsProtected()
{
    // Mixes Latin and Cyrillic letters with a space, "=" and ";", which have a meaning in an INI
    // file, to show that the password comes back unaltered.
    const QString secret = QStringLiteral("p@ss Пароль=;");
    DialogSettings *d = open(offlineClient(), QStringLiteral("Подключение"));
    child<QCheckBox>(d, "chBoxUseProxy")->setChecked(true);
    child<QLineEdit>(d, "edProxyHostName")->setText(QStringLiteral("proxy.local"));
    child<QLineEdit>(d, "edProxyPort")->setText(QStringLiteral("3128"));
    child<QLineEdit>(d, "edProxyPassword")->setText(secret);
    QCOMPARE(child<QLineEdit>(d, "edProxyPassword")->echoMode(), QLineEdit::Password);
    save(d);
    // The Cyrillic part is looked for in the decoded text and the Latin part in the bytes; the
    // check after them asks ProtectedStorage itself whether the stored form is a protected one.
    QVERIFY(!QString::fromUtf8(Options::raw()).contains(QStringLiteral("Пароль")));
    QVERIFY(!Options::raw().contains("p@ss"));
    QVERIFY(ProtectedStorage::isProtected(Options::value("Proxy/Password").toString()));
    {
        auto settings = AppSettings::open();
        QCOMPARE(ProtectedStorage::readPassword(*settings, QStringLiteral("Proxy/Password")), secret);
    }
    d = open(offlineClient());
    QCOMPARE(child<QLineEdit>(d, "edProxyPassword")->text(), secret);

    // A readable password of an earlier version moves into protected storage
    // as soon as the dialog reads it.
    Options::reset({{"Proxy/Password", "readableSecret"}});
    // Opening is enough here: no save follows, yet the readable text must already be gone from the
    // file while the field still shows it.
    d = open(offlineClient());
    QCOMPARE(child<QLineEdit>(d, "edProxyPassword")->text(), QStringLiteral("readableSecret"));
    QVERIFY2(!Options::raw().contains("readableSecret"), Options::raw().constData());
    QVERIFY(ProtectedStorage::isProtected(Options::value("Proxy/Password").toString()));
}

// Two groups of rows: text typed on an empty profile, and stored values that are emptied. For
// example the stored host "proxy.local" is deleted, its key disappears, and the connection then
// reads "localhost".
void TstDialogSettings::emptyProxyFieldIsTheDefault_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");   // typed into the field as it opened
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("written"); // invalid: the key is absent
    QTest::addColumn<QString>("used");    // what the connection reads then
    const QVariantMap stored{{"Proxy/Enabled", true},
                             {"Proxy/HostName", "proxy.local"},
                             {"Proxy/Port", "3129"},
                             {"Proxy/User", "agent"}};
    // The operator's text is all there is: nothing stands before it.
    QTest::newRow("login-typed-on-fresh-profile") << QVariantMap() << "edProxyLogin" << "puser" << "Proxy/User"
                                                  << QVariant("puser") << "puser";
    QTest::newRow("host-typed-on-fresh-profile") << QVariantMap() << "edProxyHostName" << "proxy.example"
                                                 << "Proxy/HostName" << QVariant("proxy.example") << "proxy.example";
    QTest::newRow("port-typed-on-fresh-profile") << QVariantMap() << "edProxyPort" << "8080" << "Proxy/Port"
                                                 << QVariant("8080") << "8080";
    // Emptied, a field goes back to the default it shows in grey.
    QTest::newRow("host-emptied") << stored << "edProxyHostName" << "" << "Proxy/HostName" << QVariant()
                                  << "localhost";
    QTest::newRow("port-emptied") << stored << "edProxyPort" << "" << "Proxy/Port" << QVariant() << "3128";
    QTest::newRow("login-emptied") << stored << "edProxyLogin" << "" << "Proxy/User" << QVariant() << "user";
}

// Uses key presses, not setText, so that the typed text meets whatever the field held when it
// opened. A default put there as real text would show up as extra characters.
void TstDialogSettings::emptyProxyFieldIsTheDefault()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, key);
    QFETCH(QVariant, written);
    QFETCH(QString, used);
    Options::reset(stored);
    const QVariantMap before = Options::all();
    DialogSettings *d = open(offlineClient(), QStringLiteral("Подключение"));
    // A widget gets the keyboard focus only in an active window, so the test waits for that before
    // calling setFocus.
    QVERIFY(QTest::qWaitForWindowActive(d));
    // The fields are disabled while the proxy is off and would ignore the keys. On a fresh profile
    // this tick is a change of its own, which is why "Proxy/Enabled" is taken out of the list of
    // changes below.
    child<QCheckBox>(d, "chBoxUseProxy")->setChecked(true);
    auto *edit = child<QLineEdit>(d, qPrintable(field));
    QCOMPARE(edit->text(), stored.value(key).toString());
    edit->setFocus();
    edit->selectAll();
    // An empty text would press no key at all, so these rows delete the selected text instead. In
    // the other rows the field opened empty and the text is simply typed.
    if (typed.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), typed);
    save(d);
    QStringList changed = Options::changedKeys(before, Options::all());
    changed.removeAll(QStringLiteral("Proxy/Enabled"));
    QCOMPARE(changed, QStringList{key});
    QCOMPARE(Options::contains(key), written.isValid());
    if (written.isValid())
        QCOMPARE(Options::value(key), written);
    const ConnectionSettings connection = ConnectionSettings::read(*AppSettings::open());
    // Picks the connection's value that belongs to the key under test. The port is a number there
    // and is turned into text to match the column.
    const QString read = key == QLatin1String("Proxy/HostName") ? connection.proxyHost
        : key == QLatin1String("Proxy/Port")                    ? QString::number(connection.proxyPort)
                                                                : connection.proxyUser;
    QCOMPARE(read, used);
}

void TstDialogSettings::storedEmptyProxyValueIsTheDefault()
{
    // As an earlier version wrote them: shown as empty fields, so they mean
    // what an empty field means.
    Options::reset({{"Proxy/Enabled", true}, {"Proxy/HostName", ""}, {"Proxy/Port", ""}, {"Proxy/User", ""}});
    DialogSettings *d = open(offlineClient());
    QCOMPARE(child<QLineEdit>(d, "edProxyHostName")->text(), QString());
    // Nothing was saved, so the connection reads the empty strings themselves. It must treat a key
    // that is present but empty like an absent one; the port, for instance, becomes the default
    // and not 0.
    const ConnectionSettings used = ConnectionSettings::read(*AppSettings::open());
    QCOMPARE(used.proxyHost, ConnectionSettings::defaultProxyHost());
    QCOMPARE(used.proxyPort, ConnectionSettings::DefaultProxyPort);
    QCOMPARE(used.proxyUser, ConnectionSettings::defaultProxyUser());
}

// Rows give the stored server, what the dialog shows for it, what the operator does and what is
// stored afterwards.
void TstDialogSettings::serverChoice_data()
{
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("choice");      // the item to pick before saving; empty: keep
    QTest::addColumn<QString>("shown");       // the item shown at opening
    QTest::addColumn<QString>("address");     // edHost at opening; "-" hidden
    QTest::addColumn<QString>("typed");       // typed into edHost before saving; empty: keep
    QTest::addColumn<QString>("written");     // "Server" after saving
    QTest::addColumn<QStringList>("offered");

    // Entries have the form name=address. The one with two equals signs and the one with none are
    // expected to be left out, so four entries give two names, placed between the automatic choice
    // and the manual one.
    const QStringList list{"Один=one:1", "a=b=c", "без равенства", "Два=two:2"};
    const QStringList offered{"Автовыбор", "Один", "Два", "Указать вручную"};
    QTest::newRow("auto-with-address") << list << "auto;127.0.0.1:8480" << "" << "Автовыбор" << "-" << ""
                                       << "auto;127.0.0.1:8480" << offered;
    // A stored address is matched with the list: "two:2" belongs to the second name, so that name
    // is shown and the address field stays hidden.
    QTest::newRow("listed-host") << list << "two:2" << "" << "Два" << "-" << "" << "two:2" << offered;
    // The box shows the address alone; its options stay with it.
    QTest::newRow("unknown-host") << list << "other:9|unsecure" << "" << "Указать вручную" << "other:9" << ""
                                  << "other:9|unsecure" << offered;
    QTest::newRow("new-address-keeps-options") << list << "other:9|unsecure" << "" << "Указать вручную"
                                               << "other:9" << " new:7 " << "new:7|unsecure" << offered;
    QTest::newRow("full-address-typed") << list << "other:9|unsecure" << "" << "Указать вручную" << "other:9"
                                        << "ws://new:7/ws" << "ws://new:7/ws" << offered;
    // Choosing the automatic item afresh stores plain "auto", whereas the first row, left alone,
    // keeps the address behind it. Choosing a listed name stores its address without any trace of
    // the old value.
    QTest::newRow("choose-auto") << list << "two:2" << "Автовыбор" << "Два" << "-" << "" << "auto" << offered;
    QTest::newRow("choose-listed") << list << "auto;x" << "Один" << "Автовыбор" << "-" << "" << "one:1" << offered;
    QTest::newRow("absent") << QStringList() << "" << "" << "Автовыбор" << "-" << "" << ""
                            << QStringList{"Автовыбор", "Указать вручную"};
}

void TstDialogSettings::serverChoice()
{
    QFETCH(QStringList, servers);
    QFETCH(QString, stored);
    QFETCH(QString, choice);
    QFETCH(QString, shown);
    QFETCH(QString, address);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QStringList, offered);
    if (!stored.isEmpty())
        Options::reset({{"Server", stored}});
    // The list has to be in the client before the dialog opens, because the items are checked as
    // they stand right after opening.
    offlineClient()->setServerList(servers);
    DialogSettings *d = open(offlineClient());
    auto *host = child<QComboBox>(d, "cmBoxHost");
    QStringList items;
    for (int i = 0; i < host->count(); ++i)
        items.append(host->itemText(i));
    // Compares the whole list, so the order of the items counts as well as their names.
    QCOMPARE(items, offered);
    QCOMPARE(host->currentText(), shown);
    auto *edHost = child<QLineEdit>(d, "edHost");
    // isHidden tells whether the field itself was hidden. isVisible would also be false for a
    // shown field on a page that is not in front, and no page is asked for here.
    QCOMPARE(!edHost->isHidden(), address != QLatin1String("-"));
    QCOMPARE(!child<QLabel>(d, "lbHost")->isHidden(), address != QLatin1String("-"));
    if (address != QLatin1String("-"))
        QCOMPARE(edHost->text(), address);
    if (!choice.isEmpty())
        host->setCurrentIndex(host->findText(choice));
    // Set just as the row gives it, blanks included. The dialog has to trim " new:7 " and add the
    // stored options, giving "new:7|unsecure".
    if (!typed.isEmpty())
        edHost->setText(typed);
    save(d);
    QCOMPARE(Options::value("Server").toString(), written);
}

// The first four changes must bring up the notice about restarting; the sound of notices and a
// save without changes must not.
void TstDialogSettings::restartNotice_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("notice");
    QTest::newRow("guard-mode") << "chBoxGuardAddon" << true;
    QTest::newRow("software-opengl") << "chBoxSoftOpenGL" << true;
    QTest::newRow("clean-data") << "chBoxCleanData" << true;
    QTest::newRow("time-zone") << "cmBoxTimeZone" << true;
    QTest::newRow("notice-sound") << "chBoxNoticesSound" << false;
    QTest::newRow("nothing") << "" << false;
}

void TstDialogSettings::restartNotice()
{
    QFETCH(QString, change);
    QFETCH(bool, notice);
    DialogSettings *d = open(offlineClient());
    // The file is empty, so the dialog opens on local time and the item at index 2 is a different
    // zone. An empty name in the row leaves all controls alone.
    if (change == QLatin1String("cmBoxTimeZone"))
        child<QComboBox>(d, "cmBoxTimeZone")->setCurrentIndex(2);
    else if (!change.isEmpty())
        d->findChild<QCheckBox *>(change)->setChecked(true);
    save(d);
    // The recorded prompts join title and text with "|", so this line checks the title, which is
    // the application's name, together with the message. One entry in the list also means the
    // notice came once.
    const QStringList expected{QCoreApplication::applicationName()
                               + QStringLiteral("|Изменения вступят после перезагрузки программы")};
    QCOMPARE(m_prompts.informations, notice ? expected : QStringList());
}

// Rows with an empty field name must be saved; the others name the field that is refused and the
// message shown. The ports 1 and 65535 are the accepted ends of the range, 0 and 65536 their
// refused neighbours.
void TstDialogSettings::proxyCheckedBeforeSaving_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("field");   // the field refused; empty: saved
    QTest::addColumn<QString>("said");

    const QString noHost = QStringLiteral("Укажите адрес прокси-сервера");
    const QString badHost = QStringLiteral("Адрес прокси-сервера указан неверно");
    const QString badPort = QStringLiteral("Порт прокси-сервера — число от 1 до 65535");
    // A proxy that is off is not used: stored as typed.
    QTest::newRow("off-anything-goes") << false << "" << "не число" << "" << "";
    QTest::newRow("name-and-port") << true << "proxy.local" << "3128" << "" << "";
    QTest::newRow("ip-address") << true << "10.0.0.1" << "65535" << "" << "";
    QTest::newRow("non-ascii-name") << true << "прокси.рф" << "1" << "" << "";
    // An empty field is the default its hint shows: localhost, 3128.
    QTest::newRow("empty-host-is-localhost") << true << "" << "3128" << "" << "";
    // Blanks are not the same as an empty field: an empty host means the default, while three
    // spaces are refused as a missing address.
    QTest::newRow("blank-host") << true << "   " << "3128" << "edProxyHostName" << noHost;
    QTest::newRow("host-with-blank") << true << "my proxy" << "3128" << "edProxyHostName" << badHost;
    QTest::newRow("host-with-slash") << true << "proxy/x" << "3128" << "edProxyHostName" << badHost;
    QTest::newRow("empty-port-is-3128") << true << "proxy.local" << "" << "" << "";
    // The text is refused as a whole and not read as 31 up to the first letter.
    QTest::newRow("port-letters") << true << "proxy.local" << "31a8" << "edProxyPort" << badPort;
    QTest::newRow("port-zero") << true << "proxy.local" << "0" << "edProxyPort" << badPort;
    QTest::newRow("port-too-big") << true << "proxy.local" << "65536" << "edProxyPort" << badPort;
    QTest::newRow("port-negative") << true << "proxy.local" << "-1" << "edProxyPort" << badPort;
}

// Both outcomes share the start: the proxy is off with old values stored, so a refused save is
// recognised by a file that still has them.
void TstDialogSettings::proxyCheckedBeforeSaving()
{
    QFETCH(bool, enabled);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, field);
    QFETCH(QString, said);
    Options::reset({{"Proxy/Enabled", false}, {"Proxy/HostName", "old.proxy"}, {"Proxy/Port", "8080"}});
    const QByteArray before = Options::raw();
    DialogSettings *d = open(offlineClient());
    auto *tabs = child<QTabWidget>(d, "tabWidget");
    child<QCheckBox>(d, "chBoxUseProxy")->setChecked(enabled);
    child<QLineEdit>(d, "edProxyHostName")->setText(host);
    child<QLineEdit>(d, "edProxyPort")->setText(port);
    auto *error = child<QLabel>(d, "lbProxyError");
    QSignalSpy applied(d, &DialogSettings::applySettings);
    // Clicked directly, because save() demands that the dialog is accepted, which the refused rows
    // must not be.
    child<QPushButton>(d, "btnOK")->click();
    if (field.isEmpty()) {
        QCOMPARE(applied.count(), 1);
        QCOMPARE(Options::value("Proxy/HostName").toString(), host);
        QCOMPARE(Options::value("Proxy/Port").toString(), port);
        const ConnectionSettings used = ConnectionSettings::read(*AppSettings::open());
        // An empty field is compared with the default the connection falls back to. In the row
        // with the proxy off the port "не число" converts to 0, and 0 is what the connection must
        // read as well.
        QCOMPARE(used.proxyHost, host.isEmpty() ? ConnectionSettings::defaultProxyHost() : host);
        QCOMPARE(used.proxyPort, port.isEmpty() ? ConnectionSettings::DefaultProxyPort : port.toUShort());
        return;
    }
    // Nothing is written and the dialog stays, on the proxy's page, saying why.
    QCOMPARE(applied.count(), 0);
    QCOMPARE(d->isVisible(), true);
    QCOMPARE(Options::raw(), before);
    // Whichever page was in front when OK was pressed, the dialog has to bring up the one with the
    // wrong field, or the operator would not see the message.
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tabConnection"));
    QCOMPARE(error->isVisible(), true);
    QCOMPARE(error->text(), said);
    // The focus may arrive only after events are handled, so this check waits up to two seconds.
    // While no widget has the focus, an empty name is compared.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                              field, 2000);
    QCOMPARE(m_prompts.informations, QStringList());

    // Typing in the field takes the message away; a usable proxy is saved.
    QTest::keyClicks(child<QLineEdit>(d, field.toLatin1().constData()), QStringLiteral("1"));
    QCOMPARE(error->isVisible(), false);
    // Both fields are replaced, as the "1" typed above was added to the refused text. The save
    // that follows proves that the refusal left the dialog usable.
    child<QLineEdit>(d, "edProxyHostName")->setText(QStringLiteral("proxy.local"));
    child<QLineEdit>(d, "edProxyPort")->setText(QStringLiteral("3128"));
    save(d);
    QCOMPARE(Options::value("Proxy/Enabled").toBool(), true);
    QCOMPARE(Options::value("Proxy/HostName").toString(), QStringLiteral("proxy.local"));
}

// Switches between server choices and checks that showing or hiding the address row does not move
// the server box or the proxy group below it.
void TstDialogSettings::serverRowsStayInPlace()
{
    offlineClient()->setServerList({QStringLiteral("Демо=127.0.0.1:8480|unsecure")});
    DialogSettings *d = open(offlineClient(), QStringLiteral("Подключение"));
    // Positions mean something only once the window has been shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(d));
    auto *host = child<QComboBox>(d, "cmBoxHost");
    auto *proxy = child<QWidget>(d, "grBoxProxy");
    // Setting a choice merely requests a new layout. Activating it and delivering the pending
    // requests makes the positions current; otherwise old ones could be read and a shift missed.
    // The result is both heights within the dialog, joined by "/".
    const auto places = [&] {
        d->layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return QStringLiteral("%1/%2").arg(host->mapTo(d, QPoint()).y()).arg(proxy->mapTo(d, QPoint()).y());
    };
    QStringList seen;
    // The manual choice comes twice, reached once from the automatic item and once from a listed
    // server, so the row is shown, hidden and shown again.
    for (const QString &choice : {QStringLiteral("Автовыбор"), QStringLiteral("Указать вручную"),
                                  QStringLiteral("Демо"), QStringLiteral("Указать вручную")}) {
        host->setCurrentIndex(host->findText(choice));
        QCOMPARE(child<QLineEdit>(d, "edHost")->isVisible(), choice == QStringLiteral("Указать вручную"));
        seen.append(places());
    }
    // All four readings must equal the first one.
    QCOMPARE(seen, (QStringList{seen.first(), seen.first(), seen.first(), seen.first()}));
}

// Supplies a main function that creates the QApplication needed by widgets before it runs the test
// slots.
QTEST_MAIN(TstDialogSettings)
