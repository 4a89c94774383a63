#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "alarmhandlers.h"
#include "alarms/alarmrowvalues.h"
#include "alarms/alarmsmanager.h"
#include "alarms/alarmswidget.h"
#include "managerfixture.h"
#include "quiet.h"

using namespace AlarmsFixture;

// The end of an alarm against the demo server (see ManagerFixture): the
// operator's cancel with its report, and what the client holds once the
// server has confirmed it, also when the server raises the object's alarm
// again at once.
class TestAlarmsCancel : public ManagerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { startServer(); }
    void init() { buildTree(); }
    void cleanup() { tearDown(); }

    void cancelWithReport();
    void cancelReportNeverWithoutTheAlarm_data();
    void cancelReportNeverWithoutTheAlarm();
    void cancelledAlarmRaisedAgainStartsClean_data();
    void cancelledAlarmRaisedAgainStartsClean();
    void objectTakesBackTheOperatorsStar_data();
    void objectTakesBackTheOperatorsStar();

private:
    // The cancel button of the only row, the dialog confirmed without a report.
    void cancelWithoutReport();
};

void TestAlarmsCancel::cancelWithoutReport()
{
    m_manager->alarmModel()->onRowClicked(0, 0, AlarmsManager::AlarmCancel);
    QDialog *dialog = m_manager->dock()->dialog();
    QVERIFY(dialog);
    dialog->findChild<QCheckBox *>(QStringLiteral("chBoxReport"))->setChecked(false);
    dialog->findChild<QDialogButtonBox *>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok)->click();
}

void TestAlarmsCancel::cancelWithReport()
{
    makeManager();
    m_options->settings.setValue(QStringLiteral("ModSecurity/UseReportForm"), true);
    raise(5);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!rowText(5, "alarmAddress").isEmpty(), 3000);
    // What the report is to carry: the row goes once the server confirms the cancel.
    const QString alarmTime = rowText(5, "alarmTime");
    const QString alarmTimeServ = rowText(5, "alarmTimeServ");
    const QString alarmAddress = rowText(5, "alarmAddress");
    m_manager->alarmModel()->onRowClicked(0, 0, 3);
    QDialog *dialog = m_manager->dock()->dialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lbQuestion"))->text(),
             QStringLiteral("Отбой тревоги по объекту<br><b>[5] МАЗ &lt;Е192АН16&gt;</b>?"));
    QCOMPARE(dialog->findChild<QCheckBox *>(QStringLiteral("chBoxReport"))->isChecked(), true);
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("btnBox"));

    // No solution chosen: refused.
    buttons->button(QDialogButtonBox::Ok)->click();
    QTRY_VERIFY_WITH_TIMEOUT(visibleBox(m_manager->dock(), QStringLiteral("Необходимо указать решение")), 2000);
    QVERIFY(dialog->isVisible());
    QCOMPARE(calls(QStringLiteral("client.pr_cancel_alarm")).size(), 0);
    visibleBox(m_manager->dock(), QStringLiteral("Необходимо указать решение"))->accept();

    dialog->findChild<QComboBox *>(QStringLiteral("cmBoxResult"))->setEditText(QStringLiteral("  Ложная тревога "));
    dialog->findChild<QComboBox *>(QStringLiteral("cmBoxOperator"))->setCurrentIndex(1);
    dialog->findChild<QLineEdit *>(QStringLiteral("edComment"))->setText(QStringLiteral(" проверено "));
    buttons->button(QDialogButtonBox::Ok)->click();

    QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("mod_security.set_report_alarm")).size(), 1, 2000);
    const PBGetTable cancel = calls(QStringLiteral("client.pr_cancel_alarm")).first().call;
    QCOMPARE(cancel.values_size(), 2);
    QCOMPARE(cancel.values(0).vint(), 5);
    QCOMPARE(int(cancel.values(1).vdefined()), int(DFIdUser));
    // The cancel goes first.
    int cancelAt = -1, reportAt = -1;
    for (int i = 0; i < m_sent.size(); ++i) {
        PBGetTable call;
        if (m_sent[i].type() == PTGetTable && call.ParseFromString(m_sent[i].data())) {
            if (call.name() == "client.pr_cancel_alarm")
                cancelAt = i;
            else if (call.name() == "mod_security.set_report_alarm")
                reportAt = i;
        }
    }
    QVERIFY(cancelAt >= 0 && cancelAt < reportAt);

    const PBGetTable report = calls(QStringLiteral("mod_security.set_report_alarm")).first().call;
    QCOMPARE(report.values_size(), 6);
    QCOMPARE(int(report.values(0).vdefined()), int(DFIdUser));
    QCOMPARE(report.values(1).vint(), 5);
    QVERIFY(qAbs(qint64(report.values(2).vunixtime()) - QDateTime::currentSecsSinceEpoch()) < 60);
    QCOMPARE(qint64(report.values(3).vunixtime()), alarmTime.toLongLong());
    QCOMPARE(report.values(4).vint(), 100);
    const QString text = QString::fromStdString(report.values(5).vstring());
    QVERIFY2(text.contains(QStringLiteral("\n    \"solution\": \"Ложная тревога\"")), qPrintable(text));
    const QJsonObject sent = QJsonDocument::fromJson(text.toUtf8()).object();
    QCOMPARE(sent.value(QStringLiteral("operator")).toString(), QStringLiteral("Оператор 2"));
    QCOMPARE(sent.value(QStringLiteral("comment")).toString(), QStringLiteral(" проверено "));
    QCOMPARE(sent.value(QStringLiteral("name")).toString(), QStringLiteral("Тревожная кнопка"));
    QCOMPARE(sent.value(QStringLiteral("address")).toString(), alarmAddress);
    QCOMPARE(sent.value(QStringLiteral("tmServ")).toInt(), alarmTimeServ.toInt());
    QVERIFY(sent.contains(QStringLiteral("lon")) && sent.contains(QStringLiteral("lat")));

    // The server kept the report and cleared the alarm; the choice persists.
    QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::reports(*m_server).isEmpty(), false, 2000);
    QCOMPARE(AlarmHandlers::reports(*m_server).last().value(QStringLiteral("report")).toObject(), sent);
    QCOMPARE(AlarmHandlers::hasAlarm(*m_server, 5), false);
    // The dialog is gone, and with the cancel confirmed the dock too.
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->dock() || !m_manager->dock()->dialog(), 2000);
    QCOMPARE(m_options->settings.value(QStringLiteral("ModSecurity/UseReportForm")).toBool(), true);
    // The server confirmed the cancel: the alarm is over in the client too,
    // though the object's row (not told here) still shows it.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), 0, 3000);
    QVERIFY(!m_manager->dock());
    QCOMPARE(m_tree->model()->itemByTag(5)->data(QStringLiteral("f_favorite")).toInt(), 0);
}

void TestAlarmsCancel::cancelReportNeverWithoutTheAlarm_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("told");
    QTest::newRow("server-has-the-alarm") << QStringLiteral("alarm") << QString();
    QTest::newRow("server-knows-none") << QStringLiteral("none") << QStringLiteral("сервер не знает тревоги");
    QTest::newRow("server-does-not-answer") << QStringLiteral("silent")
                                            << QStringLiteral("сервер не прислал данных о тревоге");
}

// A row without a known alarm ("Нет данных о тревоге") is cancelled: the
// details are asked for first; the report goes only with the alarm they
// name, and otherwise the operator reads why there is none. The cancel
// itself goes in every case, after the details.
void TestAlarmsCancel::cancelReportNeverWithoutTheAlarm()
{
    QFETCH(QString, server);
    QFETCH(QString, told);
    makeManager();
    m_window->show();
    m_tree->setAlarm(5, true);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Нет данных о тревоге"), 3000);
    if (server == QLatin1String("alarm"))
        QVERIFY(AlarmHandlers::raiseAlarm(*m_server, 5, QStringLiteral("Нападение"), 130));
    else if (server == QLatin1String("silent"))
        AlarmHandlers::holdDetails(*m_server, true);
    // Only a server that does not answer is waited for briefly.
    if (server == QLatin1String("silent"))
        m_manager->setDetailsTimeoutForTest(300);
    m_sent.clear();
    const int reportsBefore = AlarmHandlers::reports(*m_server).size();

    m_manager->alarmModel()->onRowClicked(0, 0, AlarmsManager::AlarmCancel);
    QDialog *dialog = m_manager->dock()->dialog();
    QVERIFY(dialog);
    dialog->findChild<QCheckBox *>(QStringLiteral("chBoxReport"))->setChecked(true);
    dialog->findChild<QComboBox *>(QStringLiteral("cmBoxResult"))->setCurrentIndex(0);
    dialog->findChild<QDialogButtonBox *>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok)->click();

    QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("client.pr_cancel_alarm")).size(), 1, 3000);
    if (told.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(calls(QStringLiteral("mod_security.set_report_alarm")).size(), 1, 3000);
        QCOMPARE(sentCallNames(), (QStringList{QStringLiteral("mod_security.get_device_alarm"),
                                               QStringLiteral("client.pr_cancel_alarm"),
                                               QStringLiteral("mod_security.set_report_alarm")}));
        const PBGetTable report = calls(QStringLiteral("mod_security.set_report_alarm")).first().call;
        QTRY_COMPARE_WITH_TIMEOUT(AlarmHandlers::reports(*m_server).size(), reportsBefore + 1, 3000);
        const QJsonObject kept = AlarmHandlers::reports(*m_server).last();
        QVERIFY(report.values(3).vunixtime() > 0);
        QVERIFY(qAbs(qint64(report.values(3).vunixtime()) - QDateTime::currentSecsSinceEpoch()) < 60);
        QCOMPARE(report.values(4).vint(), 130);
        const QJsonObject sent = QJsonDocument::fromJson(QByteArray::fromStdString(report.values(5).vstring())).object();
        QCOMPARE(sent.value(QStringLiteral("name")).toString(), QStringLiteral("Нападение"));
        QCOMPARE(sent.value(QStringLiteral("solution")).toString(), QStringLiteral("Ложная тревога"));
        QVERIFY(!sent.value(QStringLiteral("address")).toString().isEmpty());
        QCOMPARE(kept.value(QStringLiteral("report")).toObject(), sent);
        // The report carries the alarm the server named, and the row goes
        // with the confirmed cancel.
        QCOMPARE(qint64(report.values(3).vunixtime()), qint64(kept.value(QStringLiteral("alarmTime")).toDouble()));
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), 0, 3000);
        QVERIFY(!m_window->findChild<QMessageBox *>(QStringLiteral("alarmReportNotSent")));
        return;
    }
    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = m_window->findChild<QMessageBox *>(QStringLiteral("alarmReportNotSent"))), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), 2000);
    QCOMPARE(box->windowTitle(), QStringLiteral("Рапорт не отправлен"));
    QVERIFY2(box->text().contains(QStringLiteral("[5] МАЗ <Е192АН16>")), qPrintable(box->text()));
    QVERIFY2(box->text().contains(told), qPrintable(box->text()));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    Quiet::wait();
    QCOMPARE(calls(QStringLiteral("mod_security.set_report_alarm")).size(), 0);
    QCOMPARE(AlarmHandlers::reports(*m_server).size(), reportsBefore);
    QCOMPARE(sentCallNames().first(), QStringLiteral("mod_security.get_device_alarm"));
    box->button(QMessageBox::Ok)->click();
}

void TestAlarmsCancel::cancelledAlarmRaisedAgainStartsClean_data()
{
    QTest::addColumn<bool>("stateBeforeAnswer");
    QTest::newRow("new-state-after-the-answer") << false;
    QTest::newRow("new-state-before-the-answer") << true;
}

// The operator cancels an alarm a crew was sent to; the server ends it and,
// the button still held, raises a new one at once, so the object's row never
// shows the alarm go false. The confirmed cancel ends the alarm in the
// client (its row, its details, its crews' tasks); the object's state that
// shows the new alarm, whether it comes before the server's answer or after
// it, brings a new row with the new alarm's details and crews.
void TestAlarmsCancel::cancelledAlarmRaisedAgainStartsClean()
{
    QFETCH(bool, stateBeforeAnswer);
    makeManager();
    // The operator's clicks hold a new alarm back only briefly here.
    m_manager->setOperatorHoldForTest(50);
    QList<QPair<QString, QJsonObject>> plugin;
    m_manager->setPluginsManager([&plugin](const QString &, const QString &command, const QVariant &argument) {
        plugin.append({command, argument.toJsonObject()});
    });
    const QString details = QStringLiteral("mod_security.get_device_alarm");
    raise(5);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(currentAlarm(), 5, 2000);
    m_manager->alarmModel()->leftClick(0, QStringLiteral("{\"guardIdDev\":52,\"targetIdDev\":\"5\"}"));
    QCOMPARE(plugin.size(), 1);
    QCOMPARE(plugin.first().first, QStringLiteral("alarmTask"));
    // The new alarm is to be told from the cancelled one by its time.
    const qint64 cancelledTime = rowText(5, "alarmTime").toLongLong();
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() > rowText(5, "alarmTimeServ").toLongLong(), 3000);
    AlarmHandlers::holdButton(*m_server, 5, true);
    const int asked = calls(details).size();
    const int cancels = AlarmHandlers::cancelled(*m_server).size();

    cancelWithoutReport();
    if (stateBeforeAnswer)
        m_tree->set(5, QStringLiteral("id_update"), 2);
    QTRY_COMPARE_WITH_TIMEOUT(plugin.size(), 2, 3000);
    QCOMPARE(plugin.last().first, QStringLiteral("alarmEnded"));
    QCOMPARE(plugin.last().second, (QJsonObject{{QStringLiteral("targetIdDev"), 5}}));
    QCOMPARE(AlarmHandlers::cancelled(*m_server).size(), cancels + 1);
    QCOMPARE(AlarmHandlers::cancelled(*m_server).last(), 5);
    QVERIFY(AlarmHandlers::hasAlarm(*m_server, 5));
    if (!stateBeforeAnswer) {
        // The object's row still shows the state from before the cancel:
        // the cancelled alarm is gone, and nothing stands in for it yet.
        QCOMPARE(m_manager->alarmModel()->rowCount(), 0);
        QVERIFY(!m_manager->dock());
        Quiet::wait();
        QCOMPARE(calls(details).size(), asked);
        m_tree->set(5, QStringLiteral("id_update"), 2);
    }
    QCOMPARE(m_manager->alarmModel()->rowCount(), 1);
    QVERIFY(m_manager->dock());
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    QCOMPARE(calls(details).size(), asked + 1);
    QVERIFY2(rowText(5, "alarmTime").toLongLong() > cancelledTime,
             qPrintable(QStringLiteral("%1 after %2").arg(rowText(5, "alarmTime")).arg(cancelledTime)));
    QTRY_VERIFY_WITH_TIMEOUT(!rowText(5, "alarmAddress").isEmpty(), 3000);
    // Its own crews, and it is new to the operator: it takes the selection.
    QCOMPARE(alarmRow(5)->jsonObject().value(QStringLiteral("guards")).toArray().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(currentAlarm(), 5, 2000);
    QCOMPARE(plugin.size(), 2);
}

void TestAlarmsCancel::objectTakesBackTheOperatorsStar_data()
{
    // own: the object's mark in its row (as the cache gave it) before the
    // alarm, undefined for none; clicks: the operator's clicks on its star
    // while the alarm is listed (each turns it over, as the object list
    // does); how: the alarm ends by the object's state or by the operator's
    // cancel that the server confirms.
    QTest::addColumn<QVariant>("own");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("favourite");
    QTest::newRow("no-favourite-state-ends-it") << QVariant(0) << 0 << "state" << false;
    QTest::newRow("favourite-state-ends-it") << QVariant(1) << 0 << "state" << true;
    QTest::newRow("favourite-cancel-ends-it") << QVariant(1) << 0 << "cancel" << true;
    QTest::newRow("favourite-as-text") << QVariant(QStringLiteral("1")) << 0 << "state" << true;
    QTest::newRow("no-mark-in-the-row") << QVariant() << 0 << "state" << false;
    QTest::newRow("favourite-cleared-during-the-alarm") << QVariant(1) << 1 << "state" << false;
    QTest::newRow("star-cleared-then-set-during-the-alarm") << QVariant(0) << 2 << "state" << true;
    QTest::newRow("favourite-cleared-then-set-cancel-ends-it") << QVariant(1) << 2 << "cancel" << true;
    QTest::newRow("no-favourite-cleared-cancel-ends-it") << QVariant(0) << 1 << "cancel" << false;
}

// An alarm puts the star on its object's row while it is listed; at its
// end the row takes back the operator's own mark, also one the operator
// set or cleared meanwhile. Another object's alarm that ends meanwhile
// leaves the star of this one.
void TestAlarmsCancel::objectTakesBackTheOperatorsStar()
{
    QFETCH(QVariant, own);
    QFETCH(int, clicks);
    QFETCH(QString, how);
    QFETCH(bool, favourite);
    makeManager();
    QmlTreeModelItem *object = m_tree->model()->itemByTag(5);
    if (own.isValid())
        object->setData(QStringLiteral("f_favorite"), own);
    else
        object->setValue(QStringLiteral("f_favorite"), QmlTreeValue());
    const auto starred = [this](int idDev) {
        return AlarmRowValues::flagOf(m_tree->model()->itemByTag(idDev)->value(QStringLiteral("f_favorite")));
    };
    raise(5);
    raise(7);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), 2, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(rowText(5, "alarmName"), QStringLiteral("Тревожная кнопка"), 3000);
    QCOMPARE(starred(5), true);
    for (int click = 0; click < clicks; ++click)
        m_tree->set(5, QStringLiteral("f_favorite"), starred(5) ? 0 : 1);
    // The other alarm ends first.
    m_tree->setAlarm(7, false);
    QCOMPARE(starred(7), false);
    QCOMPARE(starred(5), clicks % 2 == 0);

    if (how == QLatin1String("cancel")) {
        QTRY_COMPARE_WITH_TIMEOUT(currentAlarm(), 5, 2000);
        cancelWithoutReport();
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), 0, 3000);
    } else {
        m_tree->setAlarm(5, false);
        QCOMPARE(m_manager->alarmModel()->rowCount(), 0);
    }
    QCOMPARE(starred(5), favourite);
    // A later alarm of the object puts the star on again and gives it back as well.
    m_tree->set(5, QStringLiteral("id_update"), 3);
    raise(5);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->alarmModel()->rowCount(), 1, 3000);
    QCOMPARE(starred(5), true);
    m_tree->setAlarm(5, false);
    QCOMPARE(starred(5), favourite);
}

QTEST_MAIN(TestAlarmsCancel)
#include "tst_alarmscancel.moc"
