/*
 * Handles the two calls that edit objects: one saves an object's own fields, the other its
 * information rows. Both check the whole request and answer with an error before the account
 * changes, then apply it, take new update numbers, reply and push through DeviceHandlers. The
 * lists there send what is newer than the client's last number, so a change without a new number
 * would be missing from a later incremental answer.
 */
#include "deviceedithandlers.h"

#include <QDateTime>

#include <algorithm>

#include "demoserver.h"
#include "demosession.h"
#include "devicehandlers.h"
#include "device.pb.h"
#include "packet.pb.h"

namespace DeviceEditHandlers {
namespace {

constexpr int kGroupInfoField = 28; // its value is the id of the object's group
constexpr int kDescriptionField = 22; // the client sends it with every apostrophe escaped

void installSetDevice(DemoServer &server)
{
    server.registerHandler(PTSetDevice, [&server](DemoSession &session, const PBPacket &request) {
        PBDevice in;
        if (!parseRequest(session, request, &in))
            return;
        DemoAccount &account = server.account();
        const QString name = QString::fromStdString(in.name()).trimmed();
        DemoObject *existing = in.iddev() != 0 ? account.object(in.iddev()) : nullptr;
        // The texts reach the operator: Russian, and each says what is wrong.
        QString refused;
        // An unknown id is refused instead of creating an object under it. Group 0 stands for no
        // group and needs no lookup.
        if (in.iddev() != 0 && !existing)
            refused = QStringLiteral("Объект не найден");
        else if (name.isEmpty())
            refused = QStringLiteral("Не задано название объекта");
        else if (in.iddevgroup() != 0 && !account.groups.contains(in.iddevgroup()))
            refused = QStringLiteral("Группа не найдена");
        if (!refused.isEmpty()) {
            session.replyError(request, PEOther, refused);
            return;
        }
        // Editing a copy lets new and existing objects share the code below. State, sensors, tags
        // and rows, which the request does not carry, survive in the copy.
        DemoObject object = existing ? *existing : DemoObject();
        if (!existing) {
            const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
            object.idDev = account.nextObjectId();
            object.idUser = session.user().idUser;
            object.idOrg = session.user().idOrg;
            // A new object starts at the account's centre with the present time. Each chained
            // assignment calls nextUpdate() once, so the three state sections share one number,
            // and rows, sensors and tags share the next.
            object.state.lon = account.center().x();
            object.state.lat = account.center().y();
            object.state.gpsTime = object.state.miscTime = now;
            object.state.gpsUpdate = object.state.miscUpdate = object.state.ioUpdate = account.nextUpdate();
            object.infoUpdate = object.sensorsUpdate = object.tagsUpdate = account.nextUpdate();
        }
        object.name = name;
        object.idDevGroup = in.iddevgroup();
        object.idIcon = in.idicon();
        object.idDevType = in.iddevtype();
        object.serial = QString::fromStdString(in.serial());
        object.sim1 = QString::fromStdString(in.sim1());
        object.sim2 = QString::fromStdString(in.sim2());
        // Left out of the request, the parking profile keeps its stored value. The fields above
        // have no such check and are overwritten in any case.
        if (in.has_idprofileparking())
            object.idProfileParking = in.idprofileparking();
        object.idUpdate = account.nextUpdate();
        account.objects.insert(object.idDev, object);
        PBDevice saved;
        DeviceHandlers::fillDevice(object, &saved);
        session.reply(request, PTSetDevice, &saved);
        DeviceHandlers::pushObjects(server, {object.idDev});
        // Subscribers have no state or rows of a new object yet, so these follow the object
        // itself.
        if (!existing) {
            DeviceHandlers::pushStates(server, {object.idDev});
            DeviceHandlers::pushInfoRows(server, {object.idDev});
        }
    });
}

// Why the rows cannot be applied to the object, or an empty text.
QString checkRows(const DemoAccount &account, const DemoObject &object, const PBDeviceInfoRows &in)
{
    // Runs over the whole request before anything is applied, so a bad third row also stops the
    // first two.
    for (const PBDeviceInfoRow &row : in.rows()) {
        const bool defined = std::any_of(account.infoFields.begin(), account.infoFields.end(),
                                         [&row](const DemoInfoField &f) { return f.id == row.idfield(); });
        if (!defined)
            return QStringLiteral("Нет информационного поля %1").arg(row.idfield());
        // A row without a value is a deletion and needs just a known field; deleting what the
        // object does not have is no error.
        if (!row.has_value())
            continue;
        if (row.has_id()) {
            // The id must be stored under the same field: if row 7 belongs to field 5, a request
            // for id 7 with field 3 is refused.
            const bool stored = std::any_of(object.info.begin(), object.info.end(), [&row](const DemoInfoRow &r) {
                return r.id == row.id() && r.idField == row.idfield();
            });
            if (!stored)
                return QStringLiteral("Нет строки информации %1").arg(row.id());
        }
        if (row.idfield() == kGroupInfoField) {
            bool ok = false;
            const int group = QString::fromStdString(row.value()).toInt(&ok);
            // Text that is not a number is refused, while 0 passes as no group.
            if (!ok || (group != 0 && !account.groups.contains(group)))
                return QStringLiteral("Группа не найдена");
        }
    }
    return QString();
}

void installSetInfoRows(DemoServer &server)
{
    server.registerHandler(PTSetDeviceInfoRows, [&server](DemoSession &session, const PBPacket &request) {
        PBDeviceInfoRows in;
        if (!parseRequest(session, request, &in))
            return;
        DemoAccount &account = server.account();
        DemoObject *object = account.object(in.iddev());
        if (!object) {
            session.replyError(request, PEOther, QStringLiteral("Объект не найден"));
            return;
        }
        const QString refused = checkRows(account, *object, in);
        if (!refused.isEmpty()) {
            session.replyError(request, PEOther, refused);
            return;
        }
        bool moved = false;
        // Rows apply in the order sent, so of two values for the same row the later one stays.
        for (const PBDeviceInfoRow &row : in.rows()) {
            auto sameField = [&row](const DemoInfoRow &r) { return r.idField == row.idfield(); };
            if (!row.has_value()) {
                // Removes every row of the field, even if the object has several.
                object->info.erase(std::remove_if(object->info.begin(), object->info.end(), sameField),
                                   object->info.end());
                continue;
            }
            QString value = QString::fromStdString(row.value());
            // Undoes the client's escaping: "driver\'s" is stored as "driver's".
            if (row.idfield() == kDescriptionField)
                value.replace(QStringLiteral("\\'"), QStringLiteral("'"));
            if (row.idfield() == kGroupInfoField) {
                // Needs no check of the conversion, since checkRows() has already accepted the
                // number.
                const int group = value.toInt();
                moved = moved || object->idDevGroup != group;
                object->idDevGroup = group;
            }
            // Without an id the first row of the field is meant. An id can be gone by now if an
            // earlier row of the same request deleted its field; the value is then appended under
            // a new id.
            auto it = row.has_id() ? std::find_if(object->info.begin(), object->info.end(),
                                                  [&row](const DemoInfoRow &r) { return r.id == row.id(); })
                                   : std::find_if(object->info.begin(), object->info.end(), sameField);
            if (it != object->info.end())
                it->value = value;
            else
                object->info.append({account.nextInfoRowId(), row.idfield(), value});
        }
        object->infoUpdate = account.nextUpdate();
        session.reply(request, PTSetDeviceInfoRows);
        DeviceHandlers::pushInfoRows(server, {object->idDev});
        // The group is part of the object's list entry too, so a move needs its own update number
        // and push there.
        if (moved) {
            object->idUpdate = account.nextUpdate();
            DeviceHandlers::pushObjects(server, {object->idDev});
        }
    });
}

} // namespace

void install(DemoServer &server)
{
    installSetDevice(server);
    installSetInfoRows(server);
}

} // namespace DeviceEditHandlers
