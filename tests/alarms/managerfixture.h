/*
 * Lets a test raise alarms in the demo server and the object tree, then compare the manager's rows
 * with the packets the client sent. The server and the logged-in client are set up once, while the
 * window, options, tree and geocoder are rebuilt for each test. The manager is made by the test
 * itself, through makeManager after buildTree. Sent packets gather in m_sent, which the query
 * methods decode afresh at each call.
 */
#pragma once

#include <QJsonDocument>
#include <QMessageBox>
#include <QtTest>

#include <memory>

#include "alarmhandlers.h"
#include "alarms/alarmsmanager.h"
#include "alarmsfixture.h"
#include "democlient.h"
#include "demoserver.h"
#include "device.pb.h"
#include "general/commondata.h"
#include "geocoder/geocoder.h"
#include "table.pb.h"
#include "websocketclient/mywebsocketclient.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"

// The guard console against the demo server: a hand-built object tree whose
// rows raise and clear alarms, the real connection for the details, the
// engine commands, the cancel and the report. A test class derives from it
// and calls startServer (initTestCase), buildTree (init) and tearDown
// (cleanup).
namespace AlarmsFixture {

const QString Requesting = QStringLiteral("Запрос информации...");
// The delay after which a new alarm row would be selected, short for the tests.
constexpr int SelectDelay = 20;

struct SentCall
{
    QString name;
    PBGetTable call;
};

class ManagerFixture : public QObject
{
protected:
    void startServer()
    {
        HintLabel::setDurationsForTest(10, 10);
        m_server = std::make_unique<DemoServer>();
        QString error;
        QVERIFY2(m_server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error), qPrintable(error));
        QVERIFY(m_server->listen());
        QVERIFY(DemoClient::login(m_client, m_server->url()));
        // The recorder is handed the address of m_sent, so tests empty that one list to start
        // counting anew.
        DemoClient::recordSent(m_client.get(), this, &m_sent);
    }

    void buildTree()
    {
        m_window = std::make_unique<Window>();
        // The layout belongs to the window's widget, so m_hints is valid only until m_window is
        // reset.
        m_hints = new HintLayout(m_window->centralWidget());
        m_window->centralWidget()->setLayout(m_hints);
        m_options = std::make_unique<Options>();
        m_tree = std::make_unique<ObjectTree>();
        m_tree->addObject(5, QStringLiteral("МАЗ <Е192АН16>"), m_tree->fleet, 49.10, 55.79);
        m_tree->addObject(7, QStringLiteral("ПАЗ А788ОА16"), m_tree->fleet, 49.12, 55.80);
        m_tree->addObject(9, QStringLiteral("Сотрудник 9"), m_tree->noGroup, 49.13, 55.78);
        m_tree->addObject(51, QStringLiteral("ГБР-1"), m_tree->guards, 49.11, 55.79);
        m_tree->addObject(52, QStringLiteral("ГБР-2"), m_tree->guards, 49.14, 55.80);
        // The last argument sets f_offline, which makes 53 the only offline object in the tree.
        m_tree->addObject(53, QStringLiteral("ГБР-3"), m_tree->guards, 49.09, 55.77, 1);
        m_geocoder = std::make_unique<Geocoder>(m_client.get());
        m_sent.clear();
        m_playing = false;
    }

    // The manager gets plain pointers to the fixture's members, so startServer and buildTree must
    // have run.
    void makeManager()
    {
        ShellServices services;
        services.client = m_client.get();
        services.settings = &m_options->settings;
        services.commonData = &m_common;
        services.hintLayout = m_hints;
        services.host = m_window.get();
        m_manager = std::make_unique<AlarmsManager>(services);
        // Sound and delay are replaced before the tree is attached, so an alarm already in it
        // meets the test values.
        m_manager->setSoundForTest(std::make_unique<Siren>(&m_playing));
        m_manager->setSelectDelayForTest(SelectDelay);
        m_manager->setDevicesModel(&m_tree->proxy);
        m_manager->setGeocoder(m_geocoder.get());
    }

    void tearDown()
    {
        // The manager goes first because it was given pointers to the objects reset after it.
        m_manager.reset();
        m_geocoder.reset();
        m_tree.reset();
        m_window.reset();
        m_options.reset();
        // The server outlives the test, so held details, error replies, alarm inputs and held
        // buttons are undone here, or they would leak into the next one.
        AlarmHandlers::holdDetails(*m_server, false);
        AlarmHandlers::releaseDetails(*m_server);
        m_server->clearErrorReplies();
        for (DemoObject &object : m_server->account().objects) {
            object.state.dInputs &= ~AlarmHandlers::AlarmInput;
            AlarmHandlers::holdButton(*m_server, object.idDev, false);
        }
    }

    // Matches come in sending order and cover everything since m_sent was last cleared.
    QList<SentCall> calls(const QString &name) const
    {
        QList<SentCall> found;
        for (const PBPacket &packet : m_sent) {
            PBGetTable call;
            // The type is checked before parsing because protobuf bytes don't name their message,
            // and another kind could parse by accident.
            if (packet.type() == PTGetTable && call.ParseFromString(packet.data())
                && QString::fromStdString(call.name()) == name)
                found.append({name, call});
        }
        return found;
    }

    // Keeps the order across different calls, which calls() cannot show: a cancel with a report
    // can be checked as details, cancel, report.
    QStringList sentCallNames() const
    {
        QStringList names;
        for (const PBPacket &packet : m_sent) {
            PBGetTable call;
            // rfind from position 0 is a prefix test: "mod_security.get_device_alarm" passes,
            // while of the "client." calls only the cancel does.
            if (packet.type() == PTGetTable && call.ParseFromString(packet.data())
                && (call.name().rfind("mod_security.", 0) == 0 || call.name() == "client.pr_cancel_alarm"))
                names.append(QString::fromStdString(call.name()));
        }
        return names;
    }

    QList<PBRunMotorBlock> motorCommands() const
    {
        QList<PBRunMotorBlock> found;
        for (const PBPacket &packet : m_sent) {
            PBRunMotorBlock command;
            if (packet.type() == PTRunMotorBlock && command.ParseFromString(packet.data()))
                found.append(command);
        }
        return found;
    }

    // The server learns of the alarm before the tree shows it, so a details request set off by the
    // row finds it there. A failed QVERIFY leaves only this method; the calling test runs on.
    void raise(int idDev)
    {
        QVERIFY(AlarmHandlers::raiseAlarm(*m_server, idDev));
        m_tree->setAlarm(idDev, true);
    }

    // Compares the whole text and passes over hidden boxes, which may still be children of the
    // parent; null when none matches.
    QMessageBox *visibleBox(QWidget *parent, const QString &text) const
    {
        for (QMessageBox *box : parent->findChildren<QMessageBox *>())
            if (box->isVisible() && box->text() == text)
                return box;
        return nullptr;
    }

    QmlTreeModelItem *alarmRow(int idDev) const { return m_manager->alarmModel()->treeModel()->itemByTag(idDev); }
    // The row's field as text; "(no row)" when the object has none.
    QString rowText(int idDev, const char *key) const
    {
        QmlTreeModelItem *row = alarmRow(idDev);
        // The placeholder keeps a missing row distinct from a field that is still empty.
        return row && row->tag().isValid() ? row->data(QLatin1String(key)).toString() : QStringLiteral("(no row)");
    }
    // Gives 0 when no row is current or the current item has no valid tag.
    int currentAlarm() const
    {
        QmlTreeModelItem *current = m_manager->alarmModel()->treeModel()->currentItem();
        return current && current->tag().isValid() ? current->tag().toInt() : 0;
    }

    // Members are destroyed in reverse order, so the client goes before the server it is connected
    // to.
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<MyWebSocketClient> m_client;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<Options> m_options;
    std::unique_ptr<ObjectTree> m_tree;
    std::unique_ptr<Geocoder> m_geocoder;
    std::unique_ptr<AlarmsManager> m_manager;
    HintLayout *m_hints = nullptr;
    CommonData m_common;
    QList<PBPacket> m_sent;
    bool m_playing = false;
};

} // namespace AlarmsFixture
