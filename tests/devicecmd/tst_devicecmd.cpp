/*
 * Tests the command console from its log formatting up to its life across logins, with a real
 * client connected to a demo server in the same process. DeviceCmdFixture holds the server,
 * client, command tables and object list. The connection is made once for the whole run, while
 * init() gives each test a new list and empties the records. Most tests build a console with
 * makeConsole(), work it through its widgets, then look at m_sent for what went out and at the log
 * document for what is shown. cleanup() closes the console and waits until it is gone, so no test
 * starts with the previous one's widget.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QtTest>

#include <QScreen>

#include "device.pb.h"
#include "devicecmdfixture.h"
#include "devicecmd/devicecmdcomponent.h"
#include "devicecmd/devicecmdform.h"
#include "devicecmd/devicecmdwidget.h"
#include "devicecmd/mylineedit.h"
#include "devicecmd/mytextbrowser.h"
#include "devicecmd/smslog.h"
#include "hostwindow.h"
#include "modem.pb.h"

namespace {

// The defaults give an outgoing message of object 1 with status 0 and the current time, evaluated
// anew at each call. The phone holds angle brackets, so a log line that shows it also proves that
// it was escaped.
PBSMS sms(int id, const QString &text, int status = 0, bool incoming = false, int idDev = 1,
          quint32 time = quint32(QDateTime::currentSecsSinceEpoch()))
{
    PBSMS m;
    m.set_id(id);
    m.set_message(text.toStdString());
    m.set_deliverystatus(status);
    m.set_isincoming(incoming);
    m.set_iddev(idDev);
    m.set_phone("+7<900>");
    m.set_time(time);
    return m;
}

// Lists the entries in menu order. A submenu counts as one entry under its title, since it is an
// action of its parent. The menu is dereferenced at once and must not be null.
QStringList menuTexts(const QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

}

class TstDeviceCmd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void timeText_data();
    void timeText();
    void logReplacesInPlaceAndMoves();
    void logShowsTextsLiterally();
    void historyKeepsThirtyTwoUniqueEntries();
    void sendingFollowsTheMode();
    void returnSendsThePickedCommand_data();
    void returnSendsThePickedCommand();
    void historyPopupLeavesAnEmptyLine_data();
    void historyPopupLeavesAnEmptyLine();
    void historyKeysWalkAsInACommandLine_data();
    void historyKeysWalkAsInACommandLine();
    void failedMessageShowsItsReason_data();
    void failedMessageShowsItsReason();
    void failureFromTheDemoServerIsShown();
    void macroFileBuildsTheMenus();
    void withoutMacroFileTheStandardMenu();
    void macrosAreReadBesideTheProgram();
    void openConsoleOutlivesAReconnect();
    void consoleStaysWithinTheScreen_data();
    void consoleStaysWithinTheScreen();

private:
    DeviceCmdWidget *makeConsole(WebSocketClient *client);

    // Lives for the whole run: whatever a test changes in its client, server or common data stays
    // changed for the next one unless it is put back.
    DeviceCmdFixture m_fx;
    // Becomes null by itself when the widget is deleted, which is how cleanup() and the tests see
    // that a closed console is really gone.
    QPointer<DeviceCmdWidget> m_console;
    // The packets the shared client sent since init(), of every type, so the tests filter by type
    // before they parse.
    QList<PBPacket> m_sent;
    // What the console reported through its error hook, as "title|text".
    QStringList m_errors;
};

void TstDeviceCmd::initTestCase()
{
    m_fx.start();
    // A failed QVERIFY inside start() returns from start() only. Without this check the next line
    // would go on with a client that may not have been created.
    if (QTest::currentTestFailed())
        return;
    DemoClient::recordSent(m_fx.client.get(), this, &m_sent);
}

void TstDeviceCmd::init()
{
    // Also drops what the previous test's console sent while it was closing.
    m_sent.clear();
    m_errors.clear();
    QFile::remove(m_fx.macroFile());
    // A relative name, so this is the file in the working folder, which start() set apart from the
    // program folder. Removing a file that isn't there does no harm.
    QFile::remove(QStringLiteral("sms.ini"));
    m_fx.newList();
}

void TstDeviceCmd::cleanup()
{
    // Closing ends the console's subscription at the server too.
    if (m_console)
        m_console->close();
    // The widget is not necessarily deleted within close(), so this runs the event loop until the
    // pointer clears. With no console open it passes at once.
    QTRY_VERIFY_WITH_TIMEOUT(m_console.isNull(), 2000);
    m_fx.list.reset();
}

// Builds a shown console for the current list and hands it to m_console, so that cleanup() closes
// it. The client may be null for tests that only need the log or the history. The widget has no
// parent and goes away by being closed.
DeviceCmdWidget *TstDeviceCmd::makeConsole(WebSocketClient *client)
{
    auto *console = new DeviceCmdWidget(&m_fx.common, client);
    // Set before init(), so that errors are collected from the start.
    console->setErrorHook([this](const QString &title, const QString &text) { m_errors.append(title + "|" + text); });
    console->setDevicesList(m_fx.list);
    console->init();
    console->show();
    m_console = console;
    return console;
}

void TstDeviceCmd::timeText_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("text");
    // Five seconds after midnight, so that the calendar day and not the time passed decides:
    // 00:00:01 is four seconds ago and shows as today's time, while 23:59:59 is six seconds ago
    // and already gets a date.
    const QDateTime now(QDate(2026, 6, 15), QTime(0, 0, 5));
    QTest::newRow("today-after-midnight") << QDateTime(QDate(2026, 6, 15), QTime(0, 0, 1)) << now << "00:00:01";
    QTest::newRow("yesterday") << QDateTime(QDate(2026, 6, 14), QTime(23, 59, 59)) << now << "14.06 23:59";
    QTest::newRow("this-year") << QDateTime(QDate(2026, 1, 2), QTime(8, 5)) << now << "02.01 08:05";
    // Less than six months before "now", yet in another calendar year: the year is shown and the
    // time of day is left out.
    QTest::newRow("last-year") << QDateTime(QDate(2025, 12, 31), QTime(23, 0)) << now << "31.12.25";
}

void TstDeviceCmd::timeText()
{
    QFETCH(QDateTime, when);
    QFETCH(QDateTime, now);
    QFETCH(QString, text);
    // The row's local time goes in as seconds since the epoch and comes out as local time again,
    // so the expected text doesn't depend on the time zone of the machine.
    QCOMPARE(SmsLog::timeHtml(quint32(when.toSecsSinceEpoch()), now),
             QStringLiteral("<font color='black'>%1</font>").arg(text));
}

void TstDeviceCmd::logReplacesInPlaceAndMoves()
{
    QTextDocument document;
    SmsLog log(&document);
    log.append(sms(1, "one"), true, QString());
    log.append(sms(2, "two"), true, QString());
    log.append(sms(3, "three"), true, QString());
    // A new QTextDocument already has one empty block. Three messages giving three blocks show
    // that the first one used it instead of starting below it.
    QCOMPARE(document.blockCount(), 3);
    // A status push replaces the line where it stands.
    log.append(sms(2, "two delivered", 2), true, QString());
    QCOMPARE(document.blockCount(), 3);
    QVERIFY(lines(&document).at(1).endsWith(QStringLiteral("two delivered")));
    // Lines are counted from 0, so the second message is still at 1.
    QCOMPARE(log.lineOf(2), 1);
    // The same message in a history answer moves to the end.
    log.append(sms(1, "one again"), false, QString());
    QCOMPARE(document.blockCount(), 3);
    QVERIFY(lines(&document).at(0).endsWith(QStringLiteral("two delivered")));
    QVERIFY(lines(&document).at(2).endsWith(QStringLiteral("one again")));
    QCOMPARE(log.lineOf(1), 2);
    QCOMPARE(log.lineOf(3), 1);
    // The last line moved to the end stays the last line.
    log.append(sms(1, "once more"), false, QString());
    QCOMPARE(document.blockCount(), 3);
    QCOMPARE(log.lineOf(1), 2);
    log.clear();
    // clear() forgets the ids together with the text. A number left over here would send the next
    // push for message 2 to a line that no longer exists.
    QCOMPARE(log.lineOf(2), -1);
    log.append(sms(2, "after clear"), true, QString());
    QCOMPARE(lines(&document).size(), 1);
}

void TstDeviceCmd::logShowsTextsLiterally()
{
    // No client is needed, since the messages are put into the log directly.
    DeviceCmdWidget *console = makeConsole(nullptr);
    PBSMS known = sms(10, "<b>x</b>", 2, false, 1);
    PBSMS unknown = sms(11, "ответ & <i>", 0, true, 999);
    // Called by name through the meta-object system, so the Q_ARG types must match the slot's
    // signature as written. Both objects live in this thread, so the call is complete before the
    // local messages are read again.
    QMetaObject::invokeMethod(console, "appendToLog", Q_ARG(const PBSMS *, &known), Q_ARG(bool, true));
    QMetaObject::invokeMethod(console, "appendToLog", Q_ARG(const PBSMS *, &unknown), Q_ARG(bool, true));
    const QStringList shown = lines(console->log()->document());
    // Also catches a failed call by name, which would only print a warning and leave the log
    // without its line.
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.at(0).contains(QStringLiteral(" УАЗ <С939АВ16> ")), qPrintable(shown.at(0)));
    QVERIFY2(shown.at(0).endsWith(QStringLiteral(" <b>x</b>")), qPrintable(shown.at(0)));
    // An object not in the tree shows its phone number.
    QVERIFY2(shown.at(1).endsWith(QStringLiteral("+7<900> ответ & <i>")), qPrintable(shown.at(1)));
    const QString html = console->log()->toHtml();
    // The link behind an object's name carries the object's id, which the click below turns back
    // into a number.
    QVERIFY(html.contains(QStringLiteral("href=\"1\"")));
    QVERIFY(html.contains(QStringLiteral("#006400"))); // darkgreen: incoming

    // Clicking the name makes the object current in the tree.
    QSignalSpy link(console->log(), &MyTextBrowser::linkClicked);
    // Setting the source follows the same way as a click on a link with that target, here the
    // second object's id.
    console->log()->setSource(QUrl(QStringLiteral("2")));
    QCOMPARE(link.count(), 1);
    QCOMPARE(link.first().first().toInt(), 2);
    QCOMPARE(m_fx.list->model()->currentItem()->tag().toInt(), 2);
    console->log()->setSource(QUrl(QStringLiteral("abc")));
    // A target that is not a number is reported as 0.
    QCOMPARE(link.last().first().toInt(), 0);
}

void TstDeviceCmd::historyKeepsThirtyTwoUniqueEntries()
{
    DeviceCmdWidget *console = makeConsole(nullptr);
    MyLineEdit *line = console->commandLine();
    // Goes through the Return key, so that each text passes the same checks as a typed command.
    auto send = [&](const QString &text) {
        line->setText(text);
        QTest::keyClick(line, Qt::Key_Return);
    };
    send(QStringLiteral("   "));
    // A command of blanks only is not remembered.
    QCOMPARE(console->history()->rowCount(), 0);
    for (int i = 1; i <= 33; ++i)
        send(QStringLiteral("cmd %1").arg(i));
    // Already in the history, at row 13 (33 minus 20).
    send(QStringLiteral("cmd 20"));
    // Of the 33 commands the oldest, "cmd 1", fell out. The rows run from "cmd 33" at 0 to "cmd 2"
    // at 31, and the repeated "cmd 20" neither took a second row nor moved to the front.
    QCOMPARE(console->history()->rowCount(), 32);
    QCOMPARE(console->history()->item(0)->text(), QStringLiteral("cmd 33"));
    QCOMPARE(console->history()->item(31)->text(), QStringLiteral("cmd 2"));
    QCOMPARE(console->history()->findItems(QStringLiteral("cmd 20")).size(), 1);
}

void TstDeviceCmd::sendingFollowsTheMode()
{
    DeviceCmdWidget *console = makeConsole(m_fx.client.get());
    MyLineEdit *line = console->commandLine();
    QCheckBox *gprs = console->form()->chBoxGPRS;
    QCOMPARE(gprs->isChecked(), false);
    // Tells whether the box itself is hidden, which holds regardless of the state of its window.
    QCOMPARE(gprs->isHidden(), true);
    // One placeholder for SMS mode, from the start on.
    QCOMPARE(line->placeholderText(), QStringLiteral("SMS команда"));
    auto sentOfType = [this](int type) {
        QList<PBRunDevSendSMS> out;
        for (const PBPacket &p : qAsConst(m_sent)) {
            PBRunDevSendSMS m;
            // The type is compared first, because bytes of another message type may happen to
            // parse as this one.
            if (p.type() == type && m.ParseFromString(p.data()))
                out.append(m);
        }
        return out;
    };

    // SMS mode.
    line->setText(QStringLiteral("  STATUS "));
    console->form()->btnSend->click();
    QList<PBRunDevSendSMS> sent = sentOfType(PTRunDevSendSMS);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().iddev(), 1);
    // The blanks around the typed text are cut off before it is sent.
    QCOMPARE(QString::fromStdString(sent.first().text()), QStringLiteral("STATUS"));
    QCOMPARE(sent.first().has_idgprs(), false);
    QCOMPARE(line->text(), QString());

    // The GPRS menu of type 1, by name.
    QMenu *gprsMenu = nullptr;
    for (QAction *a : console->commandMenu()->actions())
        if (a->text() == QLatin1String("GPRS")) {
            QCOMPARE(a->isEnabled(), true);
            gprsMenu = a->menu();
        }
    QVERIFY(gprsMenu);
    // Sorted by name, although the table has them with ids 3, 2 and 1. The command of device type
    // 2 is left out. The positions 0, 1 and 2 used below rely on this order.
    QCOMPARE(menuTexts(gprsMenu), (QStringList{"Выход 1 вкл.", "Запрос координат", "Перезагрузка"}));

    // Payload mode 1 with an empty line is refused and the mode stays.
    gprsMenu->actions().at(0)->trigger();
    QCOMPARE(gprs->isChecked(), true);
    QCOMPARE(gprs->text(), QStringLiteral("GPRS [3]: Выход 1 вкл."));
    QCOMPARE(line->placeholderText(), QStringLiteral("Данные"));
    QCOMPARE(line->isEnabled(), true);
    console->form()->btnSend->click();
    QCOMPARE(m_errors, QStringList{QStringLiteral("Ошибка|Для данной команды данные обязательны")});
    // Still only the STATUS command from before: the refusal came before anything was sent.
    QCOMPARE(sentOfType(PTRunDevSendSMS).size(), 1);
    QCOMPARE(gprs->isChecked(), true);

    // Payload mode 0: the line is disabled and the command goes without payload.
    gprsMenu->actions().at(2)->trigger();
    QCOMPARE(line->isEnabled(), false);
    console->form()->btnSend->click();
    sent = sentOfType(PTRunDevSendSMS);
    QCOMPARE(sent.size(), 2);
    // Position 2 of the sorted menu is the command with id 1.
    QCOMPARE(sent.last().idgprs(), 1);
    QCOMPARE(sent.last().has_payload(), false);
    QCOMPARE(sent.last().has_text(), false);
    // A GPRS command is good for one sending: the console goes back to SMS mode by itself and
    // enables the line again.
    QCOMPARE(gprs->isChecked(), false);
    QCOMPARE(gprs->isHidden(), true);
    QCOMPARE(line->isEnabled(), true);
    QCOMPARE(line->placeholderText(), QStringLiteral("SMS команда"));

    // A group chosen: nothing is sent and the button is off.
    m_fx.common.setCurrentObject(-5, 0, 1);
    QCOMPARE(console->form()->btnSend->isEnabled(), false);
    line->setText(QStringLiteral("STATUS"));
    QTest::keyClick(line, Qt::Key_Return);
    // Return in the line doesn't pass through the disabled button, so it has to be refused on its
    // own; the count stays at 2.
    QCOMPARE(sentOfType(PTRunDevSendSMS).size(), 2);
    m_fx.common.setCurrentObject(1, 0, 1);
    QCOMPARE(console->form()->btnSend->isEnabled(), true);

    // Another type rebuilds the menu and returns to SMS mode.
    gprsMenu->actions().at(1)->trigger();
    // The current object kept type 1 through the group check, so the menu taken earlier is still
    // used here. After the type changes, the GPRS entry is looked up afresh.
    QCOMPARE(gprs->isChecked(), true);
    // No command is assigned to type 3 in gprs_devtypes, so the GPRS entry is there but disabled.
    m_fx.common.setCurrentObject(2, 0, 3);
    QCOMPARE(gprs->isChecked(), false);
    for (QAction *a : console->commandMenu()->actions())
        if (a->text() == QLatin1String("GPRS"))
            QCOMPARE(a->isEnabled(), false);
    m_fx.common.setCurrentObject(1, 0, 1);
}

void TstDeviceCmd::returnSendsThePickedCommand_data()
{
    // Type 1 has commands that take no data or require it, and type 2 has the one whose data is
    // optional (payload modes 0, 1 and 2 in the fixture's table).
    QTest::addColumn<int>("idDevType");
    QTest::addColumn<QString>("command");
    // Typed after the pick (into the command line, which has the keys).
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("idGprs");
    // Sent with the command; empty: none.
    QTest::addColumn<QString>("payload");
    QTest::newRow("no-data-return") << 1 << "Запрос координат" << "" << int(Qt::Key_Return) << 2 << "";
    QTest::newRow("no-data-keypad-enter") << 1 << "Перезагрузка" << "" << int(Qt::Key_Enter) << 1 << "";
    QTest::newRow("data-required-typed") << 1 << "Выход 1 вкл." << "1 1" << int(Qt::Key_Return) << 3 << "1 1";
    QTest::newRow("data-optional-none") << 2 << "Алфавит" << "" << int(Qt::Key_Return) << 4 << "";
    QTest::newRow("data-optional-typed") << 2 << "Алфавит" << "x 2" << int(Qt::Key_Enter) << 4 << "x 2";
}

// After a GPRS command is picked from the menu, the keys go where the
// operator goes on: into the command line for a command that takes data,
// to the send button for one that does not (its line is disabled). Return
// (or Enter) there sends the command either way.
void TstDeviceCmd::returnSendsThePickedCommand()
{
    QFETCH(int, idDevType);
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, idGprs);
    QFETCH(QString, payload);
    m_fx.common.setCurrentObject(1, 0, idDevType);
    // A failed check returns from the test at once; the guard puts type 1 back in that case too.
    const auto restoreType = qScopeGuard([this] { m_fx.common.setCurrentObject(1, 0, 1); });
    DeviceCmdWidget *console = makeConsole(m_fx.client.get());
    console->activateWindow();
    // QApplication::focusWidget() knows a widget only while one of the program's windows is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(console));
    // The operator had clicked the menu button to open the menu.
    console->form()->btnMenu->setFocus();
    QMenu *gprsMenu = subMenu(console->commandMenu(), QStringLiteral("GPRS"));
    QVERIFY(gprsMenu);
    QAction *picked = nullptr;
    for (QAction *a : gprsMenu->actions())
        if (a->text() == command)
            picked = a;
    QVERIFY(picked);
    picked->trigger();
    QCheckBox *gprs = console->form()->chBoxGPRS;
    QCOMPARE(gprs->text(), QStringLiteral("GPRS [%1]: %2").arg(idGprs).arg(command));
    // The menu action carries the command's payload mode; any value above 0 lets the operator
    // enter data.
    const bool takesData = picked->property("payload_mode").toInt() > 0;
    QCOMPARE(console->commandLine()->isEnabled(), takesData);
    QWidget *keys = QApplication::focusWidget();
    QCOMPARE(keys, takesData ? static_cast<QWidget *>(console->commandLine())
                             : static_cast<QWidget *>(console->form()->btnSend));
    if (!typed.isEmpty())
        QTest::keyClicks(keys, typed);
    // Asks for the focus again instead of reusing the earlier widget, so the key goes where it
    // would go at this moment.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

    QList<PBRunDevSendSMS> sent;
    for (const PBPacket &p : qAsConst(m_sent)) {
        PBRunDevSendSMS m;
        if (p.type() == PTRunDevSendSMS && m.ParseFromString(p.data()))
            sent.append(m);
    }
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().iddev(), 1);
    QCOMPARE(sent.first().idgprs(), idGprs);
    // With optional data left empty the field is missing from the message, not sent as an empty
    // string.
    QCOMPARE(sent.first().has_payload(), !payload.isEmpty());
    QCOMPARE(QString::fromStdString(sent.first().payload()), payload);
    QCOMPARE(sent.first().has_text(), false);
    // Back to SMS mode; a second Return sends nothing more.
    QCOMPARE(gprs->isChecked(), false);
    QCOMPARE(console->commandLine()->isEnabled(), true);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    int count = 0;
    for (const PBPacket &p : qAsConst(m_sent))
        count += p.type() == PTRunDevSendSMS ? 1 : 0;
    // Counts without parsing, so that any second command packet is noticed.
    QCOMPARE(count, 1);
}

void TstDeviceCmd::historyPopupLeavesAnEmptyLine_data()
{
    // How the command is confirmed while the history pop-up is open.
    QTest::addColumn<bool>("pickFromHistory");
    QTest::addColumn<QString>("expected");
    // Both rows send "STATUS" first, which gives the history the entry it opens with.
    QTest::newRow("history-entry-enter") << true << "STATUS";
    QTest::newRow("typed-over-popup-enter") << false << "GETPOS";
}

void TstDeviceCmd::historyPopupLeavesAnEmptyLine()
{
    QFETCH(bool, pickFromHistory);
    QFETCH(QString, expected);
    DeviceCmdWidget *console = makeConsole(m_fx.client.get());
    console->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(console));
    MyLineEdit *line = console->commandLine();
    line->setFocus();
    // The texts of all commands sent so far, in order. Comparing the whole list shows a command
    // sent twice as well as a wrong one.
    auto sentTexts = [this] {
        QStringList out;
        for (const PBPacket &p : qAsConst(m_sent)) {
            PBRunDevSendSMS m;
            if (p.type() == PTRunDevSendSMS && m.ParseFromString(p.data()))
                out.append(QString::fromStdString(m.text()));
        }
        return out;
    };
    line->setText(QStringLiteral("STATUS"));
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(sentTexts(), QStringList{"STATUS"});
    QCOMPARE(line->text(), QString());

    // A click into the empty line opens the history.
    QTest::mouseClick(line, Qt::LeftButton);
    QAbstractItemView *popup = line->completer()->popup();
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 2000);
    if (pickFromHistory) {
        QTest::keyClick(popup, Qt::Key_Up);
        // Moving to an entry already puts it into the line, before it is confirmed.
        QCOMPARE(line->text(), QStringLiteral("STATUS"));
    } else {
        // While the pop-up is open it has the keyboard, and the completer passes the typed
        // characters on to the line.
        QTest::keyClicks(popup, expected);
        QCOMPARE(line->text(), expected);
    }
    QTest::keyClick(popup, Qt::Key_Return);
    QCOMPARE(sentTexts(), (QStringList{"STATUS", expected}));
    // A completer can write the chosen entry into its line when it is confirmed. If that happened
    // after the sending had cleared the line, the text would be left there and the next command
    // would be added to it.
    QCOMPARE(line->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 2000);

    // The next command goes out alone, not glued to the last one.
    QTest::keyClicks(line, QStringLiteral("GETPOS"));
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(sentTexts(), (QStringList{"STATUS", expected, "GETPOS"}));
    QCOMPARE(line->text(), QString());
}

void TstDeviceCmd::historyKeysWalkAsInACommandLine_data()
{
    // What the line holds before the keys; the keys ("U" Up, "D" Down, "C"
    // a click into the line) and the line's text after each.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("lines");
    // With "three", "two", "one" from newest to oldest, the fourth Up stays on "one". Down then
    // walks back over "two" and "three" to the empty line, and one more Down changes nothing.
    QTest::newRow("up-newest-first-down-back-to-empty")
        << "" << "UUUUDDDD" << QStringList{"three", "two", "one", "one", "two", "three", "", ""};
    QTest::newRow("down-on-the-empty-line-recalls-nothing") << "" << "DU" << QStringList{"", "three"};
    // The text typed before the first Up is kept aside and returns when Down goes past the newest
    // entry.
    QTest::newRow("typed-text-comes-back") << "GET" << "UUDD" << QStringList{"three", "two", "three", "GET"};
    // A click into the empty line opens the list; Up still starts at the newest.
    QTest::newRow("opened-by-a-click") << "" << "CUUD" << QStringList{"", "three", "two", "three"};
}

void TstDeviceCmd::historyKeysWalkAsInACommandLine()
{
    QFETCH(QString, typed);
    QFETCH(QString, keys);
    // Within this test the name hides the lines() helper of the fixture header.
    QFETCH(QStringList, lines);
    DeviceCmdWidget *console = makeConsole(m_fx.client.get());
    console->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(console));
    MyLineEdit *line = console->commandLine();
    line->setFocus();
    for (const QString &text : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
        QCOMPARE(line->text(), QString());
    }
    QCOMPARE(console->history()->item(0)->text(), QStringLiteral("three"));
    QCOMPARE(line->text(), QString());
    // Comes after the history is filled, since each Return above clears the line.
    QTest::keyClicks(line, typed);

    QAbstractItemView *popup = line->completer()->popup();
    for (int i = 0; i < keys.size(); ++i) {
        // The keys go where the operator's would: to the list while it is open.
        QWidget *target = popup->isVisible() ? static_cast<QWidget *>(popup) : line;
        if (keys.at(i) == QLatin1Char('C'))
            QTest::mouseClick(line, Qt::LeftButton);
        else
            QTest::keyClick(target, keys.at(i) == QLatin1Char('U') ? Qt::Key_Up : Qt::Key_Down);
        // Checked after each key, and the message names the keys pressed so far, so a failure
        // shows the step where the walk went wrong.
        QVERIFY2(line->text() == lines.at(i),
                 qPrintable(QStringLiteral("after %1: %2").arg(keys.left(i + 1), line->text())));
    }
}

void TstDeviceCmd::failedMessageShowsItsReason_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("idGprs");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("shown");
    // For an SMS the payload of a failed message holds the reason, which replaces the general
    // wording.
    QTest::newRow("reason-given") << -1 << 0 << "Абонент <недоступен>" << "PING — Абонент <недоступен>";
    QTest::newRow("no-reason") << -1 << 0 << "" << "PING — не доставлено";
    // With a GPRS command the payload is the data that was sent, so it must not be shown as a
    // reason.
    QTest::newRow("gprs-data-is-no-reason") << -1 << 3 << "OUT 1 1" << "PING — не доставлено";
    QTest::newRow("delivered-keeps-text") << 2 << 0 << "ignored" << "PING";
}

void TstDeviceCmd::failedMessageShowsItsReason()
{
    QFETCH(int, status);
    QFETCH(int, idGprs);
    QFETCH(QString, payload);
    QFETCH(QString, shown);
    PBSMS message = sms(7, QStringLiteral("PING"), status);
    // Left unset for 0, so that the SMS rows have no such field at all.
    if (idGprs)
        message.set_idgprs(idGprs);
    message.set_payload(payload.toStdString());
    QTextDocument document;
    // Rendering the HTML and reading it back as plain text keeps "<недоступен>" only if it was
    // escaped; otherwise it would be taken for a tag and vanish.
    document.setHtml(SmsLog::messageHtml(message));
    QCOMPARE(document.toPlainText(), shown);
    QCOMPARE(SmsLog::messageHtml(message).startsWith(QStringLiteral("<font color='red'>")), status == -1);
}

void TstDeviceCmd::failureFromTheDemoServerIsShown()
{
    DeviceCmdWidget *console = makeConsole(m_fx.client.get());
    // A uid above 0 tells that the subscription stands. Waiting for it first keeps the message's
    // later change of state from arriving before the console listens.
    QTRY_VERIFY_WITH_TIMEOUT(console->subscriptionUid() > 0, 2000);
    console->commandLine()->setText(QStringLiteral("FAIL STATUS"));
    console->form()->btnSend->click();
    const QTextDocument *document = console->log()->document();
    // The demo server fails a text starting with "FAIL" and says why.
    QTRY_VERIFY2_WITH_TIMEOUT(lines(document).join(QLatin1Char('\n'))
                                  .contains(QStringLiteral("FAIL STATUS — Абонент недоступен")),
                              qPrintable(lines(document).join(QLatin1Char('\n'))), 3000);
    // The failed line is drawn in red.
    QVERIFY(console->log()->toHtml().contains(QStringLiteral("#ff0000")));
}

void TstDeviceCmd::macroFileBuildsTheMenus()
{
    QFile file(m_fx.macroFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Arrays as QSettings stores them, counted from 1 and closed by "size". The quotes keep the
    // comma inside "RESET, NOW", so the first entry has two macros and not three. The second entry
    // lacks a name and the third lacks macros. In the GPRS part the id ties the payloads to a
    // command of the table.
    file.write("[SMSMacros]\n1\\name=Трекер\n1\\macros=STATUS, \"RESET, NOW\"\n2\\macros=PING\n3\\name=Пусто\n"
               "size=3\n\n[GPRSMacros]\n1\\id=3\n1\\macros=OUT 1 1, OUT 1 0\n2\\id=1\n2\\macros=\nsize=2\n");
    // Closed before the console is built, so that the content is on disk when the menus are made
    // from it.
    file.close();
    DeviceCmdWidget *console = makeConsole(m_fx.client.get());
    QMenu *smsMenu = subMenu(console->commandMenu(), QStringLiteral("SMS"));
    QVERIFY(smsMenu);
    QCOMPARE(menuTexts(console->commandMenu()), (QStringList{"Журнал", "SMS", "GPRS"}));
    QCOMPARE(menuTexts(smsMenu), (QStringList{"Трекер", "noname", "Пусто"}));
    QCOMPARE(menuTexts(subMenu(smsMenu, QStringLiteral("Трекер"))), (QStringList{"STATUS", "RESET, NOW"}));
    // An entry without macros still becomes a submenu, just an empty one.
    QCOMPARE(menuTexts(subMenu(smsMenu, QStringLiteral("Пусто"))), QStringList());
    // With macros in the file the line gets a context menu of its own; without the file it keeps
    // the standard one, as withoutMacroFileTheStandardMenu() checks.
    QCOMPARE(console->commandLine()->contextMenuPolicy(), Qt::CustomContextMenu);

    // A macro while in GPRS mode returns to SMS mode with its text.
    QMenu *gprsMenu = subMenu(console->commandMenu(), QStringLiteral("GPRS"));
    QVERIFY(gprsMenu);
    // The commands still come from the database. The file only hangs a submenu of payloads under
    // those it names.
    QCOMPARE(menuTexts(gprsMenu), (QStringList{"Выход 1 вкл.", "Запрос координат", "Перезагрузка"}));
    QMenu *out = subMenu(gprsMenu, QStringLiteral("Выход 1 вкл."));
    QVERIFY(out);
    QCOMPARE(menuTexts(out), (QStringList{"OUT 1 1", "OUT 1 0"}));
    // After each pick the operator goes on in the command line, at its end
    // (the menu button had the focus).
    console->form()->btnMenu->setFocus();
    out->actions().at(1)->trigger();
    QCOMPARE(console->form()->chBoxGPRS->isChecked(), true);
    QCOMPARE(console->commandLine()->text(), QStringLiteral("OUT 1 0"));
    // The console's own focus widget, which unlike the application's doesn't require its window to
    // be active.
    QCOMPARE(console->focusWidget(), console->commandLine());
    // Behind the last of the seven characters of "OUT 1 0", so that further typing adds to the
    // payload.
    QCOMPARE(console->commandLine()->cursorPosition(), 7);
    console->form()->btnMenu->setFocus();
    subMenu(smsMenu, QStringLiteral("Трекер"))->actions().at(1)->trigger();
    QCOMPARE(console->form()->chBoxGPRS->isChecked(), false);
    QCOMPARE(console->commandLine()->text(), QStringLiteral("RESET, NOW"));
    QCOMPARE(console->focusWidget(), console->commandLine());
    QCOMPARE(console->commandLine()->cursorPosition(), 10);
    QCOMPARE(console->commandLine()->placeholderText(), QStringLiteral("SMS команда"));
    // "macros=" with nothing after it leaves the command a plain action.
    QCOMPARE(subMenu(gprsMenu, QStringLiteral("Перезагрузка")), nullptr);
    // A command that takes no data leaves only the send button.
    console->form()->btnMenu->setFocus();
    for (QAction *a : gprsMenu->actions()) {
        if (a->text() == QStringLiteral("Перезагрузка"))
            a->trigger();
    }
    QCOMPARE(console->commandLine()->isEnabled(), false);
    QCOMPARE(console->focusWidget(), console->form()->btnSend);
}

void TstDeviceCmd::macrosAreReadBesideTheProgram()
{
    // The working folder holds a file of its own; the program's is the one.
    QFile stray(QStringLiteral("sms.ini"));
    // The relative name puts this file into the working folder.
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.write("[SMSMacros]\n1\\name=Рабочая папка\n1\\macros=WRONG\nsize=1\n");
    stray.close();
    DeviceCmdWidget *console = makeConsole(m_fx.client.get());
    // Without an SMS entry between the two, the stray file was not read.
    QCOMPARE(menuTexts(console->commandMenu()), (QStringList{"Журнал", "GPRS"}));
    console->close();
    // m_console follows one widget at a time, so the first must be gone before makeConsole() sets
    // the next.
    QTRY_VERIFY_WITH_TIMEOUT(m_console.isNull(), 2000);

    QFile file(m_fx.macroFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[SMSMacros]\n1\\name=Трекер\n1\\macros=STATUS, GETPOS\nsize=1\n");
    file.close();
    console = makeConsole(m_fx.client.get());
    QMenu *smsMenu = subMenu(console->commandMenu(), QStringLiteral("SMS"));
    QVERIFY(smsMenu);
    QCOMPARE(menuTexts(smsMenu), QStringList{"Трекер"});
    // Without quotes the comma separates two macros.
    QCOMPARE(menuTexts(subMenu(smsMenu, QStringLiteral("Трекер"))), (QStringList{"STATUS", "GETPOS"}));
}

void TstDeviceCmd::withoutMacroFileTheStandardMenu()
{
    DeviceCmdWidget *console = makeConsole(m_fx.client.get());
    QCOMPARE(menuTexts(console->commandMenu()), (QStringList{"Журнал", "GPRS"}));
    QCOMPARE(menuTexts(subMenu(console->commandMenu(), QStringLiteral("Журнал"))),
             (QStringList{"Загрузить историю", "Очистить лог", "Автопрокрутка"}));
    // Nothing of its own to offer, so a right click in the line gives the usual editing menu.
    QCOMPARE(console->commandLine()->contextMenuPolicy(), Qt::DefaultContextMenu);
}

void TstDeviceCmd::openConsoleOutlivesAReconnect()
{
    ShellServices services;
    services.client = m_fx.client.get();
    services.commonData = &m_fx.common;
    // The pause belongs to the shared client. It is shortened so that the reconnect comes quickly,
    // and the guard puts it back however the test ends.
    const uint reconnectPause = m_fx.client->reconnectTimeout();
    m_fx.client->setReconnectTimeout(100);
    const auto restore = qScopeGuard([this, reconnectPause] { m_fx.client->setReconnectTimeout(reconnectPause); });
    // The earlier tests' consoles end their subscriptions asynchronously: count from none.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx.server.subscriberCount(PTGetSMSList), 0, 2000);
    const int subscribersBefore = 0;
    {
        // Lives in a block of its own, so that it is destroyed, and its connections to the client
        // with it, before the demonstration user logs in again below.
        DeviceCmdComponent component(services);
        // As the main window does: a start with the login that is up, a reset when the login
        // ends, a start after the next one.
        const auto login = [this] {
            // Describes the login the client has at the moment of the call, so each start gets the
            // current user's id.
            LoginResult result;
            result.granted = true;
            result.account.database = m_fx.client->database();
            result.account.idUser = m_fx.client->lastAuth().iduser();
            return result;
        };
        component.start(login());
        connect(m_fx.client.get(), &WebSocketClient::disconnected, &component, &DeviceCmdComponent::reset);
        connect(m_fx.client.get(), &WebSocketClient::newAuthRequested, &component, &DeviceCmdComponent::reset);
        connect(m_fx.client.get(), &WebSocketClient::authChanged, &component, [this, &component, login] {
            // The signal alone doesn't mean that a login was granted, so the state is asked before
            // the start.
            if (m_fx.client->isAuth())
                component.start(login());
        });
        DeviceCmdWidget *console = component.showConsole(m_fx.list);
        QVERIFY(console);
        // From here on cleanup() looks after this console too, if a check fails before it closes.
        m_console = console;
        QTRY_VERIFY_WITH_TIMEOUT(console->subscriptionUid() > 0, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.server.subscriberCount(PTGetSMSList), subscribersBefore + 1, 2000);
        const QTextDocument *document = console->log()->document();
        console->commandLine()->setText(QStringLiteral("STATUS"));
        console->form()->btnSend->click();
        QTRY_VERIFY_WITH_TIMEOUT(answered(document, "STATUS", "STATUS: speed"), 3000);
        const int linesBefore = lines(document).size();

        // The connection is lost: right after the reset the console stays with its log and
        // sends nothing; a command typed meanwhile stays in the line.
        struct {
            // The starting values are the opposite of what is expected, so the checks below can
            // pass only if the slot really ran and stored its own.
            bool seen = false;
            bool sendEnabled = true;
            int uid = -1;
            QString line;
        } offline;
        // Connected after reset() to the same signal. Qt calls slots in the order they were
        // connected, so this one sees the console as the reset left it.
        connect(m_fx.client.get(), &WebSocketClient::disconnected, &component, [&offline, console] {
            offline.seen = true;
            offline.sendEnabled = console->form()->btnSend->isEnabled();
            offline.uid = console->subscriptionUid();
            console->commandLine()->setText(QStringLiteral("GETPOS"));
            QTest::keyClick(console->commandLine(), Qt::Key_Return);
            offline.line = console->commandLine()->text();
        });
        m_fx.server.dropConnections();
        QTRY_VERIFY_WITH_TIMEOUT(offline.seen, 3000);
        QCOMPARE(offline.sendEnabled, false);
        QCOMPARE(offline.uid, 0);
        // Return neither sent the command nor cleared the line, so the operator doesn't lose it.
        QCOMPARE(offline.line, QStringLiteral("GETPOS"));

        // The same user logs in again: the same console subscribes anew, keeps its log, and
        // commands and answers flow again.
        QTRY_VERIFY_WITH_TIMEOUT(console->subscriptionUid() > 0, 5000);
        // The widget itself survived and was not replaced by a new one.
        QCOMPARE(m_console.data(), console);
        QCOMPARE(console->form()->btnSend->isEnabled(), true);
        // The lost session went with its subscription; the new one holds the console's.
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.server.subscriberCount(PTGetSMSList), 1, 2000);
        // Not an exact count, since pushes for earlier messages may still add lines.
        QVERIFY(lines(document).size() >= linesBefore);
        QVERIFY(answered(document, "STATUS", "STATUS: speed"));
        // Sends the "GETPOS" typed while the connection was down; the line still holds it.
        console->form()->btnSend->click();
        QTRY_VERIFY2_WITH_TIMEOUT(answered(document, "GETPOS", "POS: "),
                                  qPrintable(lines(document).join(QLatin1Char('\n'))), 3000);

        // Another user logs in on the same connection: the console closes and its subscription ends.
        QSignalSpy auth(m_fx.client.get(), &WebSocketClient::authChanged);
        // The spy exists before the request, so the answer can't be missed.
        m_fx.client->getAuth(QStringLiteral("operator"), QStringLiteral("operator"), QStringLiteral("s0"));
        QVERIFY(auth.wait(5000));
        QVERIFY(m_fx.client->isAuth());
        // reset() alone leaves the console open, as the reconnect showed. It closes only now that
        // the login belongs to another user.
        QTRY_VERIFY_WITH_TIMEOUT(m_console.isNull(), 2000);
        QCOMPARE(m_fx.server.subscriberCount(PTGetSMSList), 0);
    }
    // The demonstration user again, for whatever runs next.
    QSignalSpy auth(m_fx.client.get(), &WebSocketClient::authChanged);
    // The client is shared by the whole run and would otherwise stay logged in as "operator".
    m_fx.client->getAuth(QStringLiteral("tovik"), QStringLiteral("tovik"), QStringLiteral("s0"));
    QVERIFY(auth.wait(5000));
    QVERIFY(m_fx.client->isAuth());
}

void TstDeviceCmd::consoleStaysWithinTheScreen_data()
{
    QTest::addColumn<int>("dockHeight");
    QTest::addColumn<bool>("tabbed");
    // A dock this low leaves room below it, so the console is not put into a tab.
    QTest::newRow("room-below-the-dock") << 100 << false;
    // With -1 the height is taken from the screen, and the console has to share the tree's place
    // as a tab.
    QTest::newRow("dock-fills-the-screen") << -1 << true;
}

void TstDeviceCmd::consoleStaysWithinTheScreen()
{
    QFETCH(int, dockHeight);
    QFETCH(bool, tabbed);
    // The height without task bars and the like. With 720 pixels available the high dock asks for
    // 640, so the 80 left over must hold the window's own parts and can't take a console as well.
    const int available = QGuiApplication::primaryScreen()->availableGeometry().height();
    HostWindow window;
    window.setCentralWidget(new QWidget);
    auto *tree = new QDockWidget(QStringLiteral("Объекты"));
    tree->setObjectName(QStringLiteral("treeDock"));
    auto *content = new QWidget;
    // Tall enough that nothing fits below it, yet the window alone fits.
    content->setMinimumHeight(dockHeight > 0 ? dockHeight : available - 80);
    tree->setWidget(content);
    window.addDock(Qt::LeftDockWidgetArea, tree);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    ShellServices services;
    services.client = m_fx.client.get();
    services.commonData = &m_fx.common;
    // With a host window given, the console is added to it as a dock widget.
    services.host = &window;
    DeviceCmdComponent component(services);
    DeviceCmdWidget *console = component.showConsole(m_fx.list);
    QVERIFY(console);
    m_console = console;
    QCOMPARE(window.tabifiedDockWidgets(console).contains(tree), tabbed);
    // A window can't be made smaller than its minimum, so a console stacked below the high dock
    // would push the window past the edge of the screen.
    QVERIFY2(window.minimumSizeHint().height() <= available,
             qPrintable(QStringLiteral("%1 > %2").arg(window.minimumSizeHint().height()).arg(available)));
    // Tabbed or stacked, the console shares the tree's dock area.
    QCOMPARE(window.dockWidgetArea(console), Qt::LeftDockWidgetArea);
}

QTEST_MAIN(TstDeviceCmd)
#include "tst_devicecmd.moc"
