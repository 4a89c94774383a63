/*
 * Builds the report templates a client can pick from, keeps them in a store owned by the server
 * and answers the template list request from that store. A template enters through publish, which
 * replaces the entry with the same id and then writes its zip package under the folder given to
 * the server as an HTTP overlay. The list reply therefore carries ids, names, paths and versions,
 * while the package content travels over HTTP. The organisation and user templates are made inside
 * templatesFor, the first time a user asks, so reading the list can also write files.
 */
#include "reporttemplatehandlers.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include "demoserver.h"
#include "demosession.h"
#include "packet.pb.h"
#include "reports.pb.h"

namespace {

// How the report generator lays out the result of script: column titles,
// formats and totals, as the shipped standard templates give them.
QJsonObject reportLayout(const QString &title, const QString &script)
{
    // The layouts are JSON in raw strings, so a syntax slip still compiles; at run time fromJson
    // would give a null document and the layout would shrink to the title alone.
    static const char *const mileage = R"({"orientation": "portrait", "objectField": "object", "tables": [
        {"kind": "header", "columns": [
            {"field": "objects", "title": "Объектов", "format": "integer"},
            {"field": "mileage", "title": "Общий пробег, км", "format": "number", "decimals": 1},
            {"field": "moving_time", "title": "Время в движении", "format": "duration"}]},
        {"title": "Пробег по сменам", "columns": [
            {"field": "object", "title": "Объект"},
            {"field": "period_start", "title": "Начало смены", "format": "datetime"},
            {"field": "period_end", "title": "Конец смены", "format": "datetime"},
            {"field": "mileage", "title": "Пробег, км", "format": "number", "decimals": 1, "total": true},
            {"field": "moving_time", "title": "В движении", "format": "duration", "total": true},
            {"field": "parking_time", "title": "Стоянки", "format": "duration", "total": true},
            {"field": "max_speed", "title": "Макс. скорость, км/ч", "format": "integer", "total": false}]}]})";
    static const char *const trips = R"({"orientation": "landscape", "objectField": "object", "tables": [
        {"kind": "header", "columns": [
            {"field": "mileage", "title": "Пробег, км", "format": "number", "decimals": 1},
            {"field": "moving_time", "title": "Время в движении", "format": "duration"},
            {"field": "parking_time", "title": "Время стоянок", "format": "duration"},
            {"field": "trips", "title": "Поездок", "format": "integer"},
            {"field": "parkings", "title": "Стоянок", "format": "integer"}]},
        {"title": "Поездки и стоянки", "columns": [
            {"field": "kind", "title": "Состояние"},
            {"field": "time_start", "title": "Начало", "format": "datetime"},
            {"field": "time_end", "title": "Конец", "format": "datetime"},
            {"field": "duration", "title": "Длительность", "format": "duration", "total": false},
            {"field": "addr_start", "title": "Откуда / место"},
            {"field": "addr_end", "title": "Куда"},
            {"field": "mileage", "title": "Пробег, км", "format": "number", "decimals": 1, "total": true},
            {"field": "max_speed", "title": "Макс. скорость, км/ч", "format": "integer", "total": false}]}]})";
    // Any script other than "std_daily_mileage" falls through to the trips layout, so a script
    // with different fields needs its own case here.
    QJsonObject layout =
        QJsonDocument::fromJson(script == QLatin1String("std_daily_mileage") ? mileage : trips).object();
    // Sets the title of the whole report at the top level; the titles inside "tables" stay as
    // written above.
    layout.insert(QStringLiteral("title"), title);
    return layout;
}

// Builds the ".conf" text of a package. The control parameter is the JSON text of a single object,
// which is wrapped here into the one-element "controls" array; text that does not parse becomes an
// empty object rather than an error. The name serves twice, as the template's name and as the
// title of its report layout.
QByteArray description(const QString &name, const QString &script, bool group, bool dutyList, bool geocoding,
                       const QString &control)
{
    const QJsonObject description{
        {QStringLiteral("name"), name},
        {QStringLiteral("script"), script},
        {QStringLiteral("group"), group},
        {QStringLiteral("dutyList"), dutyList},
        {QStringLiteral("formats"), QJsonArray{QStringLiteral("lm"), QStringLiteral("pdf"), QStringLiteral("xls")}},
        {QStringLiteral("geocoding"), geocoding},
        {QStringLiteral("controls"), QJsonArray{QJsonDocument::fromJson(control.toUtf8()).object()}},
        {QStringLiteral("report"), reportLayout(name, script)},
    };
    return QJsonDocument(description).toJson(QJsonDocument::Indented);
}

// A companion file of the package: the layout a desktop report designer
// would read beside the description.
QByteArray layout(const QString &title)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report title=\"%1\"/>\n")
        .arg(title)
        .toUtf8();
}

// A template whose package holds its description "<stem>.conf" and the
// companion layout "<stem>.lrxml".
DemoReportTemplate packaged(int id, const QString &group, const QString &path, const QString &stem,
                            const QString &title, const QByteArray &conf)
{
    DemoReportTemplate entry;
    entry.id = id;
    entry.name = group;
    entry.path = path;
    // The trailing 0 is the entry's mode, which makes writePackage leave the file attributes
    // alone. The stem "org_mileage" gives "org_mileage.conf" and "org_mileage.lrxml". Both idOrg
    // and idUser are still 0 here, and the caller sets the one that decides who sees the template.
    entry.entries = {{stem + QStringLiteral(".conf"), conf, 0}, {stem + QStringLiteral(".lrxml"), layout(title), 0}};
    return entry;
}

} // namespace

DemoReportTemplates::DemoReportTemplates(DemoServer &server)
    : QObject(&server)
{
    // This name is the key that of() searches for, so the two strings must stay equal.
    setObjectName(QStringLiteral("DemoReportTemplates"));
    // Packages are served at "/data/" + path, the login's "data" address.
    QDir().mkpath(m_folder.path() + QStringLiteral("/data"));
    // The overlay root is the folder above "data", which keeps the "/data/" part in the request
    // path.
    server.addHttpOverlay(m_folder.path());
}

DemoReportTemplates::~DemoReportTemplates() = default;

DemoReportTemplates *DemoReportTemplates::of(DemoServer &server)
{
    return server.findChild<DemoReportTemplates *>(QStringLiteral("DemoReportTemplates"), Qt::FindDirectChildrenOnly);
}

// Organisation 7 gets id 1007 and path "org7-mileage". Organisation ids have to stay below 1000 to
// keep clear of the user templates, which count up from 2000, because publish replaces by id.
DemoReportTemplate DemoReportTemplates::organisationTemplate(int idOrg)
{
    const QString title = QStringLiteral("Пробег по сменам");
    DemoReportTemplate entry = packaged(
        1000 + idOrg, QStringLiteral("Отчеты организации"), QStringLiteral("org%1-mileage").arg(idOrg),
        QStringLiteral("org_mileage"), title,
        description(title, QStringLiteral("std_daily_mileage"), true, true, false,
                    QStringLiteral("{\"type\": \"spinboxd\", \"name\": \"Не учитывать пробег меньше, км\", "
                                   "\"id\": \"minMileage\", \"default\": \"1\", \"min\": \"0\", \"max\": \"1000\"}")));
    // With idUser left at 0, templatesFor offers this template to all users of the organisation.
    entry.idOrg = idOrg;
    return entry;
}

// User 5 gets id 2005 and path "user5-trips".
DemoReportTemplate DemoReportTemplates::userTemplate(int idUser)
{
    const QString title = QStringLiteral("Мои поездки");
    DemoReportTemplate entry = packaged(
        2000 + idUser, QStringLiteral("Мои отчеты"), QStringLiteral("user%1-trips").arg(idUser),
        QStringLiteral("my_trips"), title,
        description(title, QStringLiteral("std_trips_parkings"), false, false, true,
                    QStringLiteral("{\"type\": \"spinbox\", \"name\": \"Минимальная стоянка, мин\", "
                                   "\"id\": \"minParkingMinutes\", \"default\": \"10\", \"min\": \"1\", "
                                   "\"max\": \"1440\"}")));
    // idOrg stays 0, so the template is matched by its user alone.
    entry.idUser = idUser;
    return entry;
}

QList<DemoReportTemplate> DemoReportTemplates::templatesFor(const DemoUser &user)
{
    // The sets remember that a default template was made, rather than whether it is still listed.
    // A test can therefore withdraw one or change its version without the next list request
    // bringing the original back. The mark is set before publish and its result is not used, so a
    // failed package write is not retried.
    if (!m_orgsMade.contains(user.idOrg)) {
        m_orgsMade.insert(user.idOrg);
        publish(organisationTemplate(user.idOrg));
    }
    if (!m_usersMade.contains(user.idUser)) {
        m_usersMade.insert(user.idUser);
        publish(userTemplate(user.idUser));
    }
    QList<DemoReportTemplate> result;
    for (const DemoReportTemplate &entry : qAsConst(m_templates)) {
        // A set idUser takes precedence: such a template goes to that user alone, whatever its
        // idOrg says. Organisation matching applies only to templates without a user.
        if ((entry.idUser == 0 && entry.idOrg == user.idOrg) || (entry.idUser != 0 && entry.idUser == user.idUser))
            result.append(entry);
    }
    return result;
}

// The list changes before the package is written, so on false the template is still listed
// although its package is missing or incomplete.
bool DemoReportTemplates::publish(const DemoReportTemplate &entry)
{
    // Removing the old entry first keeps ids unique and moves a republished template to the end of
    // the list. The argument must not refer to an element of m_templates, since this call would
    // destroy it before the append.
    withdraw(entry.id);
    m_templates.append(entry);
    return writePackage(entry);
}

bool DemoReportTemplates::setVersion(int id, quint32 version)
{
    const DemoReportTemplate *known = find(id);
    if (!known)
        return false;
    // The copy is needed because publish removes the stored entry that known points to.
    DemoReportTemplate changed = *known;
    changed.version = version;
    return publish(changed);
}

// Takes the template out of the list only. Its package file stays in the served folder, and an
// unknown id changes nothing.
void DemoReportTemplates::withdraw(int id)
{
    for (int i = 0; i < m_templates.size(); ++i) {
        if (m_templates.at(i).id == id) {
            m_templates.removeAt(i);
            return;
        }
    }
}

// The pointer refers into m_templates, so use it before the next publish or withdraw.
const DemoReportTemplate *DemoReportTemplates::find(int id) const
{
    for (const DemoReportTemplate &entry : m_templates) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

bool DemoReportTemplates::writePackage(const DemoReportTemplate &entry)
{
    // Paths stay inside the package folder; hostile names belong inside the
    // archive, where tests put them.
    if (entry.path.isEmpty() || entry.path.contains(QLatin1String("..")) || QFileInfo(entry.path).isAbsolute())
        return false;
    // Only the "data" folder itself is created in advance, so a path naming a subfolder that does
    // not exist fails to open. Republishing under the same path overwrites the earlier archive.
    QuaZip zip(packagePath(entry.path));
    if (!zip.open(QuaZip::mdCreate)) {
        qWarning().noquote() << "[DemoReportTemplates] Cannot write the package" << entry.path;
        return false;
    }
    for (const DemoReportTemplate::Entry &file : entry.entries) {
        QuaZipNewInfo info(file.name);
        // Zip archives keep the Unix mode in the upper 16 bits of the external attributes: the
        // link mode 0120777 is 0xA1FF and becomes 0xA1FF0000.
        if (file.mode != 0)
            info.externalAttr = file.mode << 16;
        QuaZipFile out(&zip);
        if (!out.open(QIODevice::WriteOnly, info))
            return false;
        out.write(file.content);
        out.close();
    }
    // Closing writes the archive's central directory, so the error code is read only afterwards to
    // include a failure in that last step.
    zip.close();
    return zip.getZipError() == 0;
}

namespace ReportTemplateHandlers {

// Call once per server, because of() finds the store by name and expects a single one.
void install(DemoServer &server)
{
    // The server is the store's parent and deletes it, so the handler can keep a plain pointer.
    auto *store = new DemoReportTemplates(server);
    server.registerHandler(PTGetReportTemplateListDesktop, [store](DemoSession &session, const PBPacket &request) {
        PBReportTemplateList list;
        // The request body is not read: the answer depends only on the user of the session.
        for (const DemoReportTemplate &entry : store->templatesFor(session.user())) {
            PBReportTemplate *item = list.add_templates();
            item->set_id(entry.id);
            item->set_name(entry.name.toStdString());
            item->set_path(entry.path.toStdString());
            item->set_version(entry.version);
            if (entry.idOrg != 0)
                item->set_idorg(entry.idOrg);
            if (entry.idUser != 0)
                item->set_iduser(entry.idUser);
        }
        session.reply(request, PTReportTemplateList, &list);
    });
}

} // namespace ReportTemplateHandlers
