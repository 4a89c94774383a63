/*
 * Answers the requests for reference data, objects, information rows, states, sensors and tags,
 * carries out the commands and table calls that change them, and pushes changes to subscribers.
 * Answers and pushes build their messages with the same fill functions. Changes made here take a
 * number from the account's nextUpdate(); the lists other than the groups compare it with the
 * number in the request and send what is newer. Commands reply first and push afterwards, and the
 * push functions return early when nobody subscribes. install() also ties the simulation's steps
 * to the pushes.
 */
#include "devicehandlers.h"

#include <QDateTime>

#include <algorithm>

#include "configs.pb.h"
#include "democalltable.h"
#include "demopushlog.h"
#include "demorequest.h"
#include "demoserver.h"
#include "demosession.h"
#include "demosimulation.h"
#include "device.pb.h"
#include "general/devicerules.h"
#include "packet.pb.h"
#include "table.pb.h"

namespace DeviceHandlers {
namespace {

// The bytes are copied by length, so zero bytes inside the message survive.
QByteArray bytesOf(const google::protobuf::MessageLite &message)
{
    return QByteArray::fromStdString(message.SerializeAsString());
}

void fillGroup(const DemoGroup &g, PBDevGroup *out)
{
    out->set_id(g.id);
    out->set_name(g.name.toStdString());
    // A top-level group leaves the parent unset instead of sending 0.
    if (g.idParent != 0)
        out->set_idparent(g.idParent);
    out->set_idupdate(int(g.idUpdate));
    out->set_idorg(g.idOrg);
    out->set_iduser(g.idUser);
}

} // namespace

void fillDevice(const DemoObject &o, PBDevice *out)
{
    out->set_iddev(o.idDev);
    out->set_idupdate(int(o.idUpdate));
    // A removed object goes out as its id and update number alone. The entry has no field that
    // says so; the absence of the rest is the difference.
    if (o.removed)
        return;
    out->set_name(o.name.toStdString());
    out->set_iduser(o.idUser);
    out->set_idorg(o.idOrg);
    out->set_iddevtype(o.idDevType);
    out->set_idprofileparking(o.idProfileParking);
    out->set_serial(o.serial.toStdString());
    out->set_sim1(o.sim1.toStdString());
    out->set_sim2(o.sim2.toStdString());
    out->set_isblocked(o.isBlocked);
    out->set_isrepair(o.isRepair);
    out->set_isdowntime(o.isDowntime);
    out->set_perms(o.perms);
    out->set_iddevgroup(o.idDevGroup);
    out->set_idicon(o.idIcon);
    if (o.idMedia != 0)
        out->set_idmedia(o.idMedia);
}

namespace {

// Sends the object's complete rows, not a difference, so a deleted row shows by its absence. The
// number is the object's, as rows have none of their own.
void fillInfoRows(const DemoObject &o, PBDeviceInfoRows *out)
{
    out->set_iddev(o.idDev);
    out->set_idupdate(int(o.infoUpdate));
    for (const DemoInfoRow &r : o.info) {
        PBDeviceInfoRow *row = out->add_rows();
        row->set_id(r.id);
        row->set_idfield(r.idField);
        row->set_value(r.value.toStdString());
    }
}

// GPS, misc and IO have separate update numbers, and a section is added when its number is above
// the given one. With numbers 12, 9 and 9 and a limit of 10 for all three, just the GPS section is
// filled. The id is set in any case, so callers that want no empty entries must look at the
// sections.
void fillState(const DemoObject &o, PBDevState *out, qint64 gpsAfter, qint64 miscAfter, qint64 ioAfter)
{
    const DemoState &s = o.state;
    out->set_iddev(o.idDev);
    if (s.gpsUpdate > gpsAfter) {
        PBDevStateGPS *gps = out->mutable_gps();
        gps->set_time(s.gpsTime);
        gps->set_lon(s.lon);
        gps->set_lat(s.lat);
        gps->set_speed(s.speed);
        gps->set_sat(s.sat);
        gps->set_curs(s.curs);
        gps->set_alt(s.alt);
        gps->set_idupdate(s.gpsUpdate);
        gps->set_odometercr(s.odometer);
        gps->set_ismoving(s.moving);
        gps->set_timemoving(s.timeMoving);
    }
    if (s.miscUpdate > miscAfter) {
        PBDevStateMisc *misc = out->mutable_misc();
        misc->set_battery(s.battery);
        misc->set_power(s.power);
        misc->set_gsm(s.gsm);
        misc->set_temp(s.temp);
        misc->set_status(s.status);
        misc->set_idupdate(s.miscUpdate);
        misc->set_time(s.miscTime);
    }
    if (s.ioUpdate > ioAfter) {
        PBDevStateIO *io = out->mutable_io();
        io->set_idupdate(s.ioUpdate);
        io->set_dinputs(s.dInputs);
        io->set_doutputs(s.dOutputs);
        for (int i = 0; i < s.aInputs.size(); ++i) {
            PBMapField *field = io->add_ainput();
            // Keys count from 1: the first analogue input, aInputs[0], has key 1.
            field->set_key(i + 1);
            field->set_value(s.aInputs[i]);
        }
        io->set_motometercr(s.motometer);
    }
}

void fillSensors(const DemoObject &o, PBDevStateSensors *out)
{
    out->set_iddev(o.idDev);
    out->set_idupdate(o.sensorsUpdate);
    for (const DemoSensor &s : o.sensors) {
        PBDevStateSensor *sensor = out->add_sensors();
        sensor->set_id(s.id);
        sensor->set_name(s.name.toStdString());
        sensor->set_type(s.type);
        sensor->set_units(s.units.toStdString());
        // An unset value lets the receiver tell a sensor without a reading from one that reads 0.
        if (s.hasValue)
            sensor->set_value(s.value);
        // Negative means no colour; 0 is a colour of its own and is sent.
        if (s.color >= 0)
            sensor->set_color(s.color);
        if (!s.message.isEmpty())
            sensor->set_message(s.message.toStdString());
        if (s.idIcon != 0)
            sensor->set_idicon(s.idIcon);
    }
}

// Used for the list answer and for pushes. The list leaves out objects without tags, so the
// emptying entry below goes out through pushTags().
void fillTags(const DemoObject &o, PBDevStateTags *out)
{
    out->set_iddev(o.idDev);
    out->set_idupdate(o.tagsUpdate);
    // An entry without tags would leave the receiver's tags as they are; a
    // tag with the id 0 empties them.
    if (o.tags.isEmpty())
        out->add_tags()->set_id(0);
    for (const DemoTag &t : o.tags) {
        PBDevStateTag *tag = out->add_tags();
        tag->set_id(t.id);
        tag->set_time(t.time);
        tag->set_type(t.type);
        tag->set_name(t.name.toStdString());
        tag->set_color(t.color);
    }
}

// Climbs from id through the parents until it meets ancestor; a group counts as its own
// descendant. If 3 lies in 2 and 2 in 1, then 3 is found under 1 after the steps 3, 2, 1. The
// guard ends the walk after at most one step more than there are groups, so a loop of parents
// cannot hang it.
bool isDescendant(const DemoAccount &account, int id, int ancestor)
{
    for (int guard = 0; id != 0 && guard <= account.groups.size(); ++guard) {
        if (id == ancestor)
            return true;
        id = account.groups.value(id).idParent;
    }
    return false;
}

void installReferenceLists(DemoServer &server)
{
    // The configuration is put together anew for each request, so it shows the account as it is
    // then.
    server.registerHandler(PTGetMonitoringConfig, [&server](DemoSession &session, const PBPacket &request) {
        const DemoAccount &account = server.account();
        PBMonitoringConfig config;
        for (const DemoDevType &t : account.devTypes) {
            PBDevType *type = config.add_devtypes();
            type->set_id(t.id);
            type->set_name(t.name.toStdString());
        }
        for (const DemoParking &p : account.parkings) {
            PBParkingConfig *parking = config.add_parkingconfigs();
            parking->set_id(p.id);
            parking->set_name(p.name.toStdString());
            parking->set_maxspeed(p.maxSpeed);
            parking->set_maxradius(p.maxRadius);
            parking->set_minsatellites(p.minSatellites);
            parking->set_moveinterval(p.moveInterval);
            parking->set_parkinterval(p.parkInterval);
            parking->set_mindistance(p.minDistance);
        }
        for (const DemoInfoField &f : account.infoFields) {
            PBInfoField *field = config.add_infofields();
            field->set_id(f.id);
            field->set_name(f.name.toStdString());
            field->set_type(f.type);
        }
        session.reply(request, PTMonitoringConfig, &config);
    });

    server.registerHandler(PTGetDevIcons, [&server](DemoSession &session, const PBPacket &request) {
        PBReqParams params;
        if (!parseRequest(session, request, &params))
            return;
        const QString set = QString::fromStdString(params.data());
        PBDevIcons icons;
        for (const DemoIcon &i : server.account().icons) {
            // The set's name must match exactly; a name without icons gives an empty list, not an
            // error.
            if (i.set != set)
                continue;
            PBDevIcon *icon = icons.add_icons();
            icon->set_id(i.id);
            icon->set_name(i.name.toStdString());
            icon->set_source(i.source.toStdString());
            icon->set_hashmd5(i.hashMD5.toStdString());
            icon->set_groupname(i.groupName.toStdString());
        }
        session.reply(request, PTDevIcons, &icons);
    });
}

void installLists(DemoServer &server)
{
    DemoRequest::registerList<PBGetDevGroups, PBDevGroups>(server, PTGetDevGroups, PTDevGroups,
        [&server](const PBGetDevGroups &params, PBDevGroups *groups) {
            for (const DemoGroup &g : qAsConst(server.account().groups)) {
                // Id 0 asks for every group. The client's update number plays no part here.
                if (params.iddevgroup() == 0 || params.iddevgroup() == g.id)
                    fillGroup(g, groups->add_groups());
            }
        });

    DemoRequest::registerList<PBGetDeviceList, PBDeviceList>(server, PTGetDeviceList, PTDeviceList,
        [&server](const PBGetDeviceList &params, PBDeviceList *list) {
            // Without a number the client gets the live objects, marked as a full list. With one
            // it gets what changed since, removed objects included, so that it can drop them. Take
            // numbers 5, 8 (removed) and 12: a request with 7 gets 8 and 12, a full one gets 5 and
            // 12.
            const bool full = params.idupdate() <= 0;
            list->set_isfull(full);
            for (const DemoObject &o : qAsConst(server.account().objects)) {
                if (full ? !o.removed : o.idUpdate > params.idupdate())
                    fillDevice(o, list->add_device());
            }
        });

    DemoRequest::registerList<PBGetDevicesInfoList, PBDevicesInfoList>(server, PTGetDevicesInfoList, PTDevicesInfoList,
        [&server](const PBGetDevicesInfoList &params, PBDevicesInfoList *list) {
            for (const DemoObject &o : qAsConst(server.account().objects)) {
                // Unlike the object list, this one has no entry for a removed object; its removal
                // is told by the object list. An object id of 0 asks for the rows of all objects.
                if (!o.removed && o.infoUpdate > params.idupdate() && (params.iddev() == 0 || params.iddev() == o.idDev))
                    fillInfoRows(o, list->add_list());
            }
        });

    DemoRequest::registerList<PBGetDevStates, PBDevStates>(server, PTGetDevStates, PTDevStates,
        [&server](const PBGetDevStates &params, PBDevStates *states) {
            for (const DemoObject &o : qAsConst(server.account().objects)) {
                if (o.removed || (params.iddev() != 0 && params.iddev() != o.idDev))
                    continue;
                // Filled on the side first, because fillState() sets the id even when no section
                // is new. Without the test below the answer would hold an entry with a bare id for
                // each unchanged object. Swap() hands the content over without copying it.
                PBDevState state;
                fillState(o, &state, params.idupdategps(), params.idupdatemisc(), params.idupdateio());
                if (state.has_gps() || state.has_misc() || state.has_io())
                    states->add_states()->Swap(&state);
            }
        });

    DemoRequest::registerList<PBGetDevStatesSensors, PBDevStatesSensors>(server, PTGetDevStatesSensors, PTDevStatesSensors,
        [&server](const PBGetDevStatesSensors &params, PBDevStatesSensors *states) {
            for (const DemoObject &o : qAsConst(server.account().objects)) {
                if (!o.removed && o.sensorsUpdate > params.idupdate())
                    fillSensors(o, states->add_states());
            }
        });

    DemoRequest::registerList<PBGetDevStatesTags, PBDevStatesTags>(server, PTGetDevStatesTags, PTDevStatesTags,
        [&server](const PBGetDevStatesTags &params, PBDevStatesTags *states) {
            for (const DemoObject &o : qAsConst(server.account().objects)) {
                if (!o.removed && !o.tags.isEmpty() && o.tagsUpdate > params.idupdate())
                    fillTags(o, states->add_states());
            }
        });
}

void installCommands(DemoServer &server)
{
    server.registerHandler(PTSetDevGroup, [&server](DemoSession &session, const PBPacket &request) {
        PBDevGroup in;
        if (!parseRequest(session, request, &in))
            return;
        DemoAccount &account = server.account();
        const QString name = QString::fromStdString(in.name()).trimmed();
        const int parent = in.idparent();
        // Four things are refused with the same text: an empty name, an unknown group, an unknown
        // parent and a parent inside the group's own subtree. The last would close a loop of
        // parents: with 2 inside 1, group 1 can go neither into 2 nor into itself. A new group has
        // no subtree, so it skips that test.
        if (name.isEmpty() || (in.id() != 0 && !account.groups.contains(in.id()))
            || (parent != 0 && !account.groups.contains(parent)) || (in.id() != 0 && isDescendant(account, parent, in.id()))) {
            session.replyError(request, PEOther, QStringLiteral("Группа не найдена"));
            return;
        }
        // An edit starts from the stored group, which keeps its organisation and user; a new group
        // takes both from the session.
        DemoGroup group = in.id() != 0 ? account.groups.value(in.id()) : DemoGroup();
        if (in.id() == 0) {
            group.id = account.nextGroupId();
            group.idOrg = session.user().idOrg;
            group.idUser = session.user().idUser;
        }
        group.name = name;
        group.idParent = parent;
        group.idUpdate = account.nextUpdate();
        account.groups.insert(group.id, group);
        PBDevGroup saved;
        fillGroup(group, &saved);
        session.reply(request, PTSetDevGroup, &saved);
        pushGroups(server);
    });

    server.registerHandler(PTDelDevGroup, [&server](DemoSession &session, const PBPacket &request) {
        PBDevGroup in;
        if (!parseRequest(session, request, &in))
            return;
        DemoAccount &account = server.account();
        // Starts as whether the group exists, so an unknown id is refused like a group that is not
        // empty.
        bool empty = account.groups.contains(in.id());
        for (const DemoGroup &g : qAsConst(account.groups))
            empty = empty && g.idParent != in.id();
        // Objects marked as removed stay in the account with their group, and must not keep it
        // from being deleted.
        for (const DemoObject &o : qAsConst(account.objects))
            empty = empty && (o.removed || o.idDevGroup != in.id());
        if (!empty) {
            session.replyError(request, PEOther, QStringLiteral("Группа должна быть пустой"));
            return;
        }
        account.groups.remove(in.id());
        session.reply(request, PTDelDevGroup);
        pushGroups(server);
    });

    server.registerHandler(PTRunMotorBlock, [&server](DemoSession &session, const PBPacket &request) {
        PBRunMotorBlock in;
        if (!parseRequest(session, request, &in))
            return;
        DemoObject *object = server.account().object(in.iddev());
        if (!object) {
            session.replyError(request, PEOther, QStringLiteral("Объект не найден"));
            return;
        }
        DemoState &s = object->state;
        // Switches the lowest output bit and leaves the others: outputs 6 become 7 when on, and 7
        // becomes 6 when off.
        s.dOutputs = in.ison() ? (s.dOutputs | 1) : (s.dOutputs & ~1);
        // The IO section alone gets a new number, so a later request with the old numbers brings
        // just that section. The push below still carries all three.
        s.ioUpdate = server.account().nextUpdate();
        session.reply(request, PTRunMotorBlock);
        pushStates(server, {object->idDev});
    });
}

// Rows hold values without names, so the order of the addField() calls must match the order in
// which the row's values are added.
void addField(PBTable *table, const char *name, PTTableFieldType type)
{
    PBTableField *field = table->add_fields();
    field->set_name(name);
    field->set_type(type);
}

// The comment on a mark is kept as the object's tag of that kind, which goes
// with the mark: a new comment replaces the old one, clearing the mark (or
// setting it without a comment) takes it away. True when the tags changed.
bool setMarkComment(DemoAccount &account, DemoObject &o, int kind, const QString &comment)
{
    // Remembered to notice later whether an old comment was taken away.
    const int before = o.tags.size();
    o.tags.erase(std::remove_if(o.tags.begin(), o.tags.end(), [kind](const DemoTag &t) { return t.type == kind; }),
                 o.tags.end());
    // A comment made of spaces counts as none.
    const QString text = comment.trimmed();
    if (!text.isEmpty()) {
        DemoTag tag;
        // The kind serves as the id too. As older tags of the kind were erased above, the object
        // holds at most one of them.
        tag.id = kind;
        tag.time = int(QDateTime::currentSecsSinceEpoch());
        tag.type = kind;
        tag.name = text;
        tag.color = kind == DeviceRules::TagRepairComment ? 0xC62828 : 0x6D4C41;
        o.tags.append(tag);
    } else if (o.tags.size() == before) {
        // Nothing was removed and nothing added, so the update number stays and the caller skips
        // the push. Setting the same text again does count as a change.
        return false;
    }
    o.tagsUpdate = account.nextUpdate();
    return true;
}

// The object mark calls: the user first, then the object, then an optional
// comment; each toggles one mark and pushes the changed object. A mark with a
// comment kind keeps the comment as a tag while the mark is set.
void registerMarkCall(DemoServer &server, const char *name, const std::function<void(DemoObject &)> &toggle,
                      const std::function<bool(const DemoObject &)> &isSet = {}, int commentKind = 0)
{
    // The functions are captured by value because the handler is called long after this function
    // has returned. isSet may be empty when commentKind is 0: the test of the kind comes first,
    // and calling an empty std::function would throw.
    const auto handle = [&server, toggle, isSet, commentKind](DemoSession &session, const PBPacket &request,
                                                              const PBGetTable &call) {
        int idDev = 0;
        QString comment;
        DemoObject *object = nullptr;
        // The order matters: intArg() must have filled idDev before the object is looked up at the
        // end. Two or three arguments are accepted, and a third must be a string.
        if (!DemoCallTable::userArg(call, 0) || !DemoCallTable::intArg(call, 1, &idDev) || call.values_size() > 3
            || (call.values_size() == 3 && !DemoCallTable::stringArg(call, 2, &comment))
            || !(object = server.account().object(idDev))) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        // Toggled before isSet() is asked, so the answer is the new state. A call with the text
        // "engine" on an unmarked object sets the mark and stores the tag; the next call clears
        // the mark, passes an empty text and so removes the tag.
        toggle(*object);
        object->idUpdate = server.account().nextUpdate();
        DemoCallTable::reply(session, request, PBTable());
        // The comment first: a client that reads the mark from the object's
        // push finds its comment stored already.
        if (commentKind != 0
            && setMarkComment(server.account(), *object, commentKind, isSet(*object) ? comment : QString()))
            pushTags(server, {idDev});
        pushObjects(server, {idDev});
    };
    server.calls().registerCall(QLatin1String(name), handle);
}

// A call whose only argument is the logged-in user and whose answer is a table.
void registerUserTableCall(DemoServer &server, const char *name, const std::function<void(PBTable *)> &fill)
{
    // fill runs at each call and not at registration, so the table shows the account's present
    // content.
    server.calls().registerCall(QLatin1String(name), [fill](DemoSession &session, const PBPacket &request,
                                                            const PBGetTable &call) {
        if (!DemoCallTable::userArg(call, 0)) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        PBTable table;
        fill(&table);
        DemoCallTable::reply(session, request, table);
    });
}

void installCalls(DemoServer &server)
{
    DemoCallTable &calls = server.calls();
    registerUserTableCall(server, "server.get_gprs_commands", [&server](PBTable *table) {
        table->set_name("gprs_commands");
        addField(table, "id", Integer);
        addField(table, "name", String);
        addField(table, "tag", String);
        addField(table, "data", String);
        addField(table, "payload_mode", Integer);
        // The five values follow the order of the fields declared above: id, name, tag, data,
        // payload_mode.
        for (const DemoGprsCommand &c : server.account().gprsCommands) {
            PBTableRow *row = table->add_rows();
            row->add_values()->set_vint(c.id);
            row->add_values()->set_vstring(c.name.toStdString());
            row->add_values()->set_vstring(c.tag.toStdString());
            row->add_values()->set_vstring(c.data.toStdString());
            row->add_values()->set_vint(c.mode);
        }
    });

    registerUserTableCall(server, "server.get_gprs_devtypes", [&server](PBTable *table) {
        table->set_name("gprs_devtypes");
        addField(table, "id", Integer);
        addField(table, "id_gprs_command", Integer);
        addField(table, "id_dev_type", Integer);
        for (const DemoGprsDevType &t : server.account().gprsDevTypes) {
            PBTableRow *row = table->add_rows();
            row->add_values()->set_vint(t.id);
            row->add_values()->set_vint(t.idCommand);
            row->add_values()->set_vint(t.idDevType);
        }
    });

    // The object first, the user second: the order of this call's parameters.
    calls.registerCall(QStringLiteral("client.pr_delete_device"),
                       [&server](DemoSession &session, const PBPacket &request, const PBGetTable &call) {
        int idDev = 0;
        DemoObject *object = nullptr;
        // idDev is read before the lookup, which relies on the conditions running from left to
        // right.
        if (!DemoCallTable::intArg(call, 0, &idDev) || !DemoCallTable::userArg(call, 1)
            || !(object = server.account().object(idDev))) {
            DemoCallTable::replyBadArguments(session, request, call);
            return;
        }
        // The object stays in the account, marked and with a new number. Erasing it would leave
        // the incremental object list with nothing to report to clients that ask later.
        object->removed = true;
        object->idUpdate = server.account().nextUpdate();
        DemoCallTable::reply(session, request, PBTable());
        pushObjects(server, {idDev});
    });

    // Flips the lowest bit of perms and keeps the rest: 5 becomes 4, then 5 again. With no comment
    // kind given, a comment sent along is accepted but not stored.
    registerMarkCall(server, "client.m_change_hide_on_map", [](DemoObject &o) { o.perms ^= 1; });
    // The second function tells the mark's state after the toggle, which decides whether the
    // comment is stored or taken away.
    registerMarkCall(server, "client.m_change_repair", [](DemoObject &o) { o.isRepair = !o.isRepair; },
                     [](const DemoObject &o) { return o.isRepair; }, DeviceRules::TagRepairComment);
    registerMarkCall(server, "client.m_change_downtime", [](DemoObject &o) { o.isDowntime = !o.isDowntime; },
                     [](const DemoObject &o) { return o.isDowntime; }, DeviceRules::TagDowntimeComment);
}

} // namespace

void install(DemoServer &server)
{
    installReferenceLists(server);
    installLists(server);
    installCommands(server);
    installCalls(server);
    // The simulation must exist by now, as the connection is made to that very object. The two
    // lists differ: an object can move without a sensor changing, so sensors are pushed for their
    // own ids. With the server as the context, the connection ends with it.
    QObject::connect(server.simulation(), &DemoSimulation::stepped, &server,
                     [&server](const QVector<int> &states, const QVector<int> &sensors) {
                         pushStates(server, states);
                         pushSensors(server, sensors);
                     });
}

// Sends the complete list of groups after any change. A deleted group leaves no entry behind, so
// its absence here is what tells subscribers.
void pushGroups(DemoServer &server)
{
    if (server.subscriberCount(PTGetDevGroups) == 0)
        return;
    PBDevGroups groups;
    for (const DemoGroup &g : qAsConst(server.account().groups))
        fillGroup(g, groups.add_groups());
    server.push(PTGetDevGroups, PTDevGroups, bytesOf(groups));
}

void pushObjects(DemoServer &server, const QVector<int> &ids)
{
    // Tested before the message is built, so a change costs little while nobody listens.
    if (ids.isEmpty() || server.subscriberCount(PTGetDeviceList) == 0)
        return;
    PBDeviceList list;
    // The list names just the changed objects; marked as full, it would claim that there are no
    // others.
    list.set_isfull(false);
    for (int id : ids) {
        // Looks into the map itself, where an object just marked as removed is still found;
        // fillDevice() then writes its short form. Ids the map does not know are skipped.
        const auto it = server.account().objects.constFind(id);
        if (it != server.account().objects.constEnd())
            fillDevice(*it, list.add_device());
    }
    server.push(PTGetDeviceList, PTDeviceList, bytesOf(list));
}

namespace {

// Pushes one message holding an entry per live object of ids, when anyone listens.
template <typename List, typename AddEntry>
void pushEntries(DemoServer &server, const QVector<int> &ids, int topic, int type, AddEntry addEntry)
{
    // The topic is the type of the request that clients subscribed with, and type is that of the
    // message they receive. addEntry gets the object and the list, since the name of the adding
    // method differs between the list types.
    if (ids.isEmpty() || server.subscriberCount(topic) == 0)
        return;
    List list;
    for (int id : ids) {
        if (const DemoObject *o = server.account().object(id))
            addEntry(*o, &list);
    }
    server.push(topic, type, bytesOf(list));
}

} // namespace

void pushInfoRows(DemoServer &server, const QVector<int> &ids)
{
    pushEntries<PBDevicesInfoList>(server, ids, PTGetDevicesInfoList, PTDevicesInfoList,
                                   [](const DemoObject &o, PBDevicesInfoList *l) { fillInfoRows(o, l->add_list()); });
}

QByteArray statesPayload(DemoServer &server, const QVector<int> &ids)
{
    PBDevStates states;
    for (int id : ids) {
        // The limits of -1 let in all three sections, even one whose number is still 0. Unknown
        // ids add no entry.
        if (const DemoObject *o = server.account().object(id))
            fillState(*o, states.add_states(), -1, -1, -1);
    }
    return bytesOf(states);
}

void pushStates(DemoServer &server, const QVector<int> &ids)
{
    // Returns before the log as well, so states that went to nobody are not logged.
    if (ids.isEmpty() || server.subscriberCount(PTGetDevStates) == 0)
        return;
    server.push(PTGetDevStates, PTDevStates, statesPayload(server, ids));
    if (server.pushLog().isOpen()) {
        // Gathers the objects by the same lookup as statesPayload(), so the log gets those that
        // are in the message. The pointers lead into the account and are handed on at once, before
        // anything there can change.
        QVector<const DemoObject *> sent;
        sent.reserve(ids.size());
        for (int id : ids) {
            if (const DemoObject *o = server.account().object(id))
                sent.append(o);
        }
        server.pushLog().statesSent(sent);
    }
}

// An entry holds all sensors of the object, including those whose value did not change.
void pushSensors(DemoServer &server, const QVector<int> &ids)
{
    pushEntries<PBDevStatesSensors>(server, ids, PTGetDevStatesSensors, PTDevStatesSensors,
                                    [](const DemoObject &o, PBDevStatesSensors *l) { fillSensors(o, l->add_states()); });
}

// Takes objects without tags too, unlike the list request, so that subscribers learn when the last
// tag has gone.
void pushTags(DemoServer &server, const QVector<int> &ids)
{
    pushEntries<PBDevStatesTags>(server, ids, PTGetDevStatesTags, PTDevStatesTags,
                                 [](const DemoObject &o, PBDevStatesTags *l) { fillTags(o, l->add_states()); });
}

} // namespace DeviceHandlers
