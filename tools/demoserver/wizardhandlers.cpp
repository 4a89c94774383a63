/*
 * Registers two calls with the demo server: a look-up that warns when an identifier or SIM number
 * is already in use, and a request that adds sensors to an object. Both handlers work on the
 * account held by the server, which they capture by reference, so the server must outlive its
 * registered calls. The look-up only reads the account. The sensor request changes it, takes a new
 * update number, replies, and then has the sensors pushed for the changed object.
 */
#include "wizardhandlers.h"

#include <QStringList>

#include "configs.pb.h"
#include "democalltable.h"
#include "demoserver.h"
#include "demosession.h"
#include "devicehandlers.h"
#include "packet.pb.h"
#include "table.pb.h"

namespace WizardHandlers {
namespace {

// Why other objects stand in the way of this identifier and SIM number: the
// identifier's objection, then the SIM number's; empty when nothing conflicts.
QStringList similarDevices(const DemoAccount &account, const QString &serial, const QString &sim1)
{
    // Holds two messages at most, since each loop below stops at its first match.
    QStringList objections;
    for (const DemoObject &o : account.objects) {
        // Removed objects do not block an identifier. Both sides are trimmed, so " 123 " matches
        // "123", and a blank identifier conflicts with nothing.
        if (!o.removed && !serial.trimmed().isEmpty() && o.serial.trimmed() == serial.trimmed()) {
            objections << QStringLiteral("Идентификатор %1 уже используется объектом «%2»").arg(serial.trimmed(), o.name);
            break;
        }
    }
    for (const DemoObject &o : account.objects) {
        const QString sim = sim1.trimmed();
        // The number is looked for in both SIM slots of each object, while the caller passes just
        // one. The emptiness test matters: without it a blank number would match every object that
        // has an unfilled slot.
        if (!o.removed && !sim.isEmpty() && (o.sim1.trimmed() == sim || o.sim2.trimmed() == sim)) {
            objections << QStringLiteral("Сим-карта %1 уже используется объектом «%2»").arg(sim, o.name);
            break;
        }
    }
    return objections;
}

void installSimilarDevice(DemoServer &server)
{
    server.calls().registerCall(QStringLiteral("server.get_device_similar_to"),
                                [&server](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        int kind = 0;
        QString serial;
        QString sim1;
        if (!DemoCallTable::intArg(call, 0, &kind) || !DemoCallTable::stringArg(call, 1, &serial)
            || !DemoCallTable::stringArg(call, 2, &sim1)) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        PBTable table;
        const QStringList objections = similarDevices(server.account(), serial, sim1);
        // Nothing in the way: one row with an empty message.
        for (const QString &objection : objections.isEmpty() ? QStringList{QString()} : objections) {
            PBTableRow *row = table.add_rows();
            row->add_values()->set_vint(0);
            row->add_values()->set_vstring(objection.toStdString());
        }
        DemoCallTable::reply(session, request, table);
    });
}

void installSensorConfigs(DemoServer &server)
{
    server.registerHandler(PTSetDevSensorConfigs, [&server](DemoSession &session, const PBPacket &request) {
        PBDevSensorConfigs in;
        if (!parseRequest(session, request, &in))
            return;
        DemoAccount &account = server.account();
        DemoObject *object = account.object(in.iddev());
        // A removed object is still found in the account, so it has to be turned away here just
        // like an unknown id.
        if (!object || object->removed) {
            session.replyError(request, PEOther, QStringLiteral("Объект не найден"));
            return;
        }
        // Sensor ids are unique across the whole account, not per object, so the highest id of all
        // objects is sought, removed ones included. If it is 41, two new sensors get 42 and 43; in
        // an account without sensors numbering starts at 1.
        int nextId = 0;
        for (const DemoObject &o : account.objects)
            for (const DemoSensor &s : o.sensors)
                nextId = qMax(nextId, s.id);
        for (const PBSensorConfig &config : in.configs()) {
            DemoSensor sensor;
            sensor.id = ++nextId;
            sensor.name = QString::fromStdString(config.name());
            sensor.type = config.type();
            // -1 stands for a colour the request did not set.
            sensor.color = config.has_color() ? config.color() : -1;
            // First readings; the simulation carries them on while the object moves.
            if (sensor.type == 6)
                sensor.value = object->state.power > 0 ? object->state.power : 13.8;
            else if (sensor.type == 1)
                sensor.value = 200;
            // Only the two types given a first reading above are marked as having a value; the
            // others start without one.
            sensor.hasValue = sensor.type == 6 || sensor.type == 1;
            object->sensors.append(sensor);
        }
        // The update number is taken after the sensors are appended and before the push, so that
        // the pushed state already carries it.
        object->sensorsUpdate = account.nextUpdate();
        session.reply(request, PTSetDevSensorConfigs);
        DeviceHandlers::pushSensors(server, {object->idDev});
    });
}

} // namespace

void install(DemoServer &server)
{
    installSimilarDevice(server);
    installSensorConfigs(server);
}

} // namespace WizardHandlers
