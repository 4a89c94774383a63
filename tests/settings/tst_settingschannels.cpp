/*
 * Drives the notice channel table of the settings dialog through a demo server and checks both
 * what it shows and what a save stores. Most cases open the dialog with a logged-in or an offline
 * client, read or change table rows, save, and compare the stored patterns. A logged-in dialog
 * fills its table only when the server's reply arrives, so those cases wait for
 * noticeChannelsLoaded() before they touch rows. The last case leaves the dialog out and works on
 * the standard text prompt alone.
 */
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "appsettings/appsettings.h"
#include "democlient.h"
#include "demoserver.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "noticechannelhandlers.h"
#include "settings/dialogsettings.h"
#include "settings/noticechannels.h"
#include "settingsdialogfixture.h"
#include "settingsfixture.h"

// The notice channel table of the settings dialog: the server's channels and
// the stored ones, channels added by hand and the check of their names.
class TstSettingsChannels : public QObject, protected SettingsDialogFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void channelsFromTheDemoServer();
    void channelsKeptWhenSavedBeforeTheReply();
    void channelsWithoutConnection();
    void handAddedChannelNameChecked_data();
    void handAddedChannelNameChecked();
    void textPromptRefusesWhatItsCheckRefuses();

};

void TstSettingsChannels::initTestCase()
{
    setUpCase();
}

void TstSettingsChannels::init()
{
    initEach();
}

void TstSettingsChannels::cleanup()
{
    cleanupEach();
}

// Row numbers matter from here on: the rows stand in the order compared below, so 0 is ovlex, 1
// geozones, 2 offline, 3 alarms and 4 service. The default channels are ticked, while the two that
// only the server offers start clear.
void TstSettingsChannels::channelsFromTheDemoServer()
{
    QVERIFY(DemoClient::login(m_online, m_server.url()));
    DialogSettings *d = open(m_online.get(), QStringLiteral("Уведомления"));
    auto *table = child<QTableWidget>(d, "tableNoticeChannels");
    QTRY_VERIFY_WITH_TIMEOUT(d->noticeChannelsLoaded(), 3000);
    QCOMPARE(channelRows(table), (QStringList{"#ovlex+/[" + SteelBlue + "]", "#geozones+[" + SteelBlue + "]",
                                             "#offline+[" + SteelBlue + "]", "#alarms-[" + SteelBlue + "]",
                                             "#service-[" + SteelBlue + "]"}));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Общий информационный канал"));
    QCOMPARE(table->item(1, 1)->text(), NoticeChannelHandlers::defaultChannels().at(1).description);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Канал"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Описание"));

    // A channel added by hand, another ticked, one unticked.
    m_prompts.text = QStringLiteral("мой");
    // The prompts must be in place before the menu action is triggered, because the action takes
    // the channel name from them. The canned answer "мой" stands in for typing.
    d->setPrompts(m_prompts.prompts());
    QList<QAction *> actions = d->findChildren<QMenu *>().first()->actions();
    // The size check comes before first() is used, so a second action in this menu would fail here
    // and not trigger the wrong one below.
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first()->text(), QStringLiteral("Добавить канал вручную"));
    actions.first()->trigger();
    table->item(3, 0)->setCheckState(Qt::Checked);
    table->item(2, 0)->setCheckState(Qt::Unchecked);
    // The new row goes below the five server rows, hence index 5, and its green colour sets it
    // apart from the blue of the offered ones.
    QCOMPARE(table->item(5, 0)->text(), QStringLiteral("#мой"));
    QCOMPARE(table->item(5, 0)->foreground().color().name(), SeaGreen);
    save(d);
    // Ticked rows are stored in table order, each as its name plus ".*". With offline cleared and
    // alarms ticked, rows 0, 1, 3 and 5 remain.
    const QStringList expected{"ovlex.*", "geozones.*", "alarms.*", "мой.*"};
    QCOMPARE(Options::value("Notices/ListenChannels").toStringList(), expected);

    // Saving again and again keeps the list as it is.
    for (int i = 0; i < 2; ++i) {
        d = open(m_online.get());
        // Without this wait the table could still lack the server's rows, and last() would not be
        // the row meant. Once the reply is in, "мой" is stored but not offered, so it comes after
        // the offered channels.
        QTRY_VERIFY_WITH_TIMEOUT(d->noticeChannelsLoaded(), 3000);
        QCOMPARE(channelRows(child<QTableWidget>(d, "tableNoticeChannels")).last(), "#мой+[" + SeaGreen + "]");
        save(d);
        QCOMPARE(Options::value("Notices/ListenChannels").toStringList(), expected);
    }

    // A list grown by earlier versions is stored with each pattern once.
    Options::reset({{"Notices/ListenChannels", QStringList{"ovlex.*", "ovlex.*", "ovlex.*", "gone.*", "gone.*"}}});
    d = open(m_online.get());
    QTRY_VERIFY_WITH_TIMEOUT(d->noticeChannelsLoaded(), 3000);
    save(d);
    // Five stored entries shrink to two, in order of first appearance. The server does not offer
    // "gone", yet it survives the save; geozones and offline are offered but were not stored, so
    // they stay clear and are not written.
    QCOMPARE(Options::value("Notices/ListenChannels").toStringList(), (QStringList{"ovlex.*", "gone.*"}));
    m_online.reset();
}

// Saving while the channel request is still unanswered must not rewrite the list from an
// incomplete table.
void TstSettingsChannels::channelsKeptWhenSavedBeforeTheReply()
{
    QVERIFY(DemoClient::login(m_online, m_server.url()));
    const QStringList stored{"ovlex.*", "alarms.*", "service.*"};
    Options::reset({{"Notices/ListenChannels", stored}});
    // The server falls silent only after the login, which needs its answers. The dialog's channel
    // request then stays open, and noticeChannelsLoaded() remains false.
    m_server.setSilent(true);
    DialogSettings *d = open(m_online.get());
    QCOMPARE(d->noticeChannelsLoaded(), false);
    // Only one row exists at this point although three patterns are stored. A save that read the
    // table now would drop the other two patterns.
    QCOMPARE(child<QTableWidget>(d, "tableNoticeChannels")->rowCount(), 1);
    save(d);
    QCOMPARE(Options::value("Notices/ListenChannels").toStringList(), stored);
    m_server.setSilent(false);
    m_online.reset();
}

void TstSettingsChannels::channelsWithoutConnection()
{
    DialogSettings *d = open(offlineClient());
    // The request fails at once: the stored channels stand alone, in green.
    QCOMPARE(d->noticeChannelsLoaded(), true);
    // Geozones and offline are green here because they come from the stored list; with the
    // server's reply the same two rows are blue.
    QCOMPARE(channelRows(child<QTableWidget>(d, "tableNoticeChannels")),
             (QStringList{"#ovlex+/[" + SteelBlue + "]", "#geozones+[" + SeaGreen + "]",
                          "#offline+[" + SeaGreen + "]"}));
    save(d);
    // Nothing changed: the absent key stays absent and stands for the same channels.
    QCOMPARE(Options::contains("Notices/ListenChannels"), false);
    // storedPatterns() answers with the three defaults when the key is absent, so an unset list
    // must not be mistaken for an empty one.
    QCOMPARE(NoticeChannels::storedPatterns(*AppSettings::open()), (QStringList{"ovlex.*", "geozones.*", "offline.*"}));
}

// "added" says whether the table gains a row, "stored" whether the pattern is in the settings
// after the save. They differ for "geozones", which gets no new row but is already stored by
// default.
void TstSettingsChannels::handAddedChannelNameChecked_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ignoreCheck");
    QTest::addColumn<bool>("added");
    QTest::addColumn<bool>("stored");
    QTest::newRow("plain") << "мой_канал" << false << true << true;
    QTest::newRow("comma-and-star") << "my chan,evil*" << false << false << false;
    // No second row; the stored channel stays stored once.
    QTest::newRow("listed-already") << "geozones" << false << false << true;
    // A prompt that let it through: the page checks again.
    QTest::newRow("prompt-let-it-through") << "my chan,evil*" << true << false << false;
}

void TstSettingsChannels::handAddedChannelNameChecked()
{
    QFETCH(QString, name);
    QFETCH(bool, ignoreCheck);
    QFETCH(bool, added);
    QFETCH(bool, stored);
    DialogSettings *d = open(offlineClient(), QStringLiteral("Уведомления"));
    auto *table = child<QTableWidget>(d, "tableNoticeChannels");
    const int rows = table->rowCount();
    m_prompts.text = name;
    m_prompts.ignoreCheck = ignoreCheck;
    d->setPrompts(m_prompts.prompts());
    // The expected warning has to be announced before the action runs. QTest fails a case whose
    // announced message never comes, so this is done only for the row where the page itself
    // refuses the name.
    if (ignoreCheck)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Notice channel not added")));
    d->findChildren<QMenu *>().first()->actions().first()->trigger();
    QCOMPARE(table->rowCount(), rows + (added ? 1 : 0));
    // The prompt notes the problem even when ignoreCheck lets the name pass, so the list of
    // problems is empty exactly when a row was added.
    QCOMPARE(m_prompts.textProblems.isEmpty(), added);
    save(d);
    const QStringList patterns = NoticeChannels::storedPatterns(*AppSettings::open());
    QCOMPARE(patterns.count(name + QStringLiteral(".*")), stored ? 1 : 0);
    // Each stored pattern is checked, not just the typed one, so a refused name that got in under
    // another form would show up. The empty list of taken names keeps the check from reporting
    // names as already listed.
    for (const QString &pattern : patterns)
        QVERIFY2(NoticeChannels::checkName(NoticeChannels::nameOf(pattern), {}).isEmpty(), qPrintable(pattern));
}

void TstSettingsChannels::textPromptRefusesWhatItsCheckRefuses()
{
    QWidget parent;
    parent.show();
    bool answered = false;
    QString answer;
    // text() returns while its dialog is still open; the answer comes later through the second
    // callback. That is why the dialog can be looked up and operated below.
    SettingsPrompts::standard().text(
        &parent, QStringLiteral("Каналы уведомлений"), QStringLiteral("Название канала #:"),
        [](const QString &text) { return NoticeChannels::checkName(text, {QStringLiteral("ovlex")}); },
        [&](bool accepted, const QString &text) {
            answered = accepted;
            answer = text;
        });
    auto *prompt = parent.findChild<QDialog *>(QStringLiteral("textPrompt"));
    QVERIFY(prompt);
    QCOMPARE(prompt->windowTitle(), QStringLiteral("Каналы уведомлений"));
    auto *edit = child<QLineEdit>(prompt, "promptText");
    auto *error = child<QLabel>(prompt, "promptError");
    QPushButton *ok = nullptr;
    // A platform theme may put a mnemonic into the label, so both spellings are accepted. With
    // neither found, ok stays null and the check below stops the case.
    for (QPushButton *button : prompt->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("OK") || button->text() == QStringLiteral("&OK"))
            ok = button;
    QVERIFY(ok);
    // An untouched, empty field blocks OK but shows no reason yet; the reason appears only once
    // something refused has been typed.
    QCOMPARE(ok->isEnabled(), false);
    QCOMPARE(error->isVisible(), false);

    QTest::keyClicks(edit, QStringLiteral("my chan,evil*"));
    QCOMPARE(ok->isEnabled(), false);
    QCOMPARE(error->isVisible(), true);
    QCOMPARE(error->text(), QStringLiteral("Название канала может содержать только буквы, цифры, «_» и «-»"));
    // The dialog grows to show the whole reason.
    QTRY_VERIFY_WITH_TIMEOUT(error->height() >= error->heightForWidth(error->width()), 2000);
    QVERIFY(showsWholeTitle(prompt));
    // Enter on a refused name takes nothing.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(prompt->isVisible(), true);

    // keyClicks adds to what is in the field, so the refused text has to go first.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("ovlex"));
    QCOMPARE(error->text(), QStringLiteral("Канал #ovlex уже есть в списке"));
    // keyClicks sends Latin-1 characters, which cannot carry these Cyrillic letters, so the name
    // is set directly.
    edit->setText(QStringLiteral("мой"));
    QCOMPARE(error->isVisible(), false);
    QCOMPARE(ok->isEnabled(), true);
    ok->click();
    QCOMPARE(answered, true);
    QCOMPARE(answer, QStringLiteral("мой"));
}

QTEST_MAIN(TstSettingsChannels)
#include "tst_settingschannels.moc"
