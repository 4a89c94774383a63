#include "reports/reportsdownloadmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUuid>
#include <QtDebug>

#include "general/commondata.h"
#include "general/safepath.h"
#include "general/safeunzip.h"
#include "general/sqlquery.h"
#include "packet.pb.h"
#include "reports.pb.h"
#include "reports/reportslib.h"
#include "websocketclient/websocketclient.h"

namespace {

const QString Tag = QStringLiteral("[ReportsDownloadManager]");
const QString DatabaseName = QStringLiteral("MAINDB");

QSqlDatabase cacheDatabase()
{
    return QSqlDatabase::database(DatabaseName, false);
}

// content/<path> or downloads/<path>; empty for a path from the server that
// is not an ordinary relative path.
QString placeOf(const QString &folder, const QString &path)
{
    return SafePath::resolveInside(folder, path);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(content) == content.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

// Replaces the folder target by the folder unpacked: the old one is moved
// aside first and put back when the new one cannot take its place.
bool replaceFolder(const QString &unpacked, const QString &target, QString *error)
{
    QString aside;
    if (QFileInfo::exists(target)) {
        aside = ReportsLib::downloadsFolder() + QStringLiteral("/replaced-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!QDir().rename(target, aside)) {
            *error = QStringLiteral("cannot move %1 aside").arg(target);
            return false;
        }
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!QDir().rename(unpacked, target)) {
        if (!aside.isEmpty())
            QDir().rename(aside, target);
        *error = QStringLiteral("cannot move the package into %1").arg(target);
        return false;
    }
    if (!aside.isEmpty())
        QDir(aside).removeRecursively();
    return true;
}

// Local templates whose stem a description of the package has are replaced
// by it. Stems are compared as exact names; unusable ones replace nothing.
void removeLocalDuplicates(const QStringList &files)
{
    for (const QString &file : files) {
        const QString name = QFileInfo(file).fileName();
        if (!name.endsWith(QLatin1String(".conf")))
            continue;
        const QString stem = ReportsLib::templateStem(name);
        if (stem.isEmpty()) {
            qWarning().noquote() << Tag << "Template name not usable to find duplicates:" << name;
            continue;
        }
        for (const QString &duplicate : ReportsLib::filesOfStem(ReportsLib::localTemplatesFolder(), stem)) {
            qDebug().noquote() << "Found duplicated template, removing.." << duplicate;
            QFile::remove(duplicate);
        }
    }
}

bool sameOrInside(const QString &folder, const QString &other)
{
    return folder == other || folder.startsWith(other + QLatin1Char('/'));
}

// A new version under another path leaves the folder of the old one behind
// unless it goes with the old row. A folder that holds, or is held by, the
// new one or another template's stays.
void removeMovedFolder(SqlQuery &query, int id, const QString &path)
{
    query.prepare(QStringLiteral("select path from templates where id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return;
    const QString content = ReportsLib::contentFolder();
    const QString folder = placeOf(content, query.value(0).toString());
    const QString target = placeOf(content, path);
    if (folder.isEmpty() || target.isEmpty() || sameOrInside(folder, target) || sameOrInside(target, folder))
        return;
    query.prepare(QStringLiteral("select path from templates where id <> ?"));
    query.addBindValue(id);
    if (!query.exec())
        return;
    while (query.next()) {
        const QString other = placeOf(content, query.value(0).toString());
        if (!other.isEmpty() && (sameOrInside(folder, other) || sameOrInside(other, folder)))
            return;
    }
    QDir(folder).removeRecursively();
}

} // namespace

class ReportsDownloadManagerPrivate
{
public:
    WebSocketClient *client = nullptr;
    CommonData *commonData = nullptr;
    QSettings *settings = nullptr;
    QNetworkAccessManager network;
    QHash<QNetworkReply *, int> downloads;
    PBReportTemplateList list;
    bool busy = false;
    // Any template of the running cycle failed.
    bool failed = false;
    // Numbers the cycles, so that a reply of a cycle that a reset ended is
    // recognised and dropped.
    int run = 0;
};

ReportsDownloadManager::ReportsDownloadManager(CommonData *commonData, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<ReportsDownloadManagerPrivate>())
{
    d->commonData = commonData;
    d->network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(&d->network, &QNetworkAccessManager::finished, this, &ReportsDownloadManager::downloadFinished);
}

ReportsDownloadManager::~ReportsDownloadManager()
{
    qDebug().noquote() << Q_FUNC_INFO;
    disconnect(&d->network, nullptr, this, nullptr);
    reset();
}

void ReportsDownloadManager::setClient(WebSocketClient *client)
{
    d->client = client;
}

void ReportsDownloadManager::setSettings(QSettings *settings)
{
    d->settings = settings;
}

bool ReportsDownloadManager::isBusy() const
{
    return d->busy;
}

void ReportsDownloadManager::start()
{
    qDebug().noquote() << Tag << "Start";
    if (!d->client || d->busy)
        return;
    d->busy = true;
    d->failed = false;
    d->list.Clear();
    getReportTemplateList();
}

void ReportsDownloadManager::reset()
{
    qDebug().noquote() << Tag << "Reset";
    ++d->run;
    const QList<QNetworkReply *> replies = d->downloads.keys();
    d->downloads.clear();
    for (QNetworkReply *reply : replies)
        reply->deleteLater();
    d->busy = false;
    d->failed = false;
}

void ReportsDownloadManager::getReportTemplateList()
{
    const int run = d->run;
    d->client->requestWithoutPayload(PTGetReportTemplateListDesktop, this, [this, run](const PBPacket &packet) {
        if (run == d->run)
            onTemplateList(packet);
    });
}

void ReportsDownloadManager::onTemplateList(const PBPacket &packet)
{
    if (packet.errorcode() != 0 || !d->list.ParseFromString(packet.data())) {
        qDebug().noquote() << Tag << "ERROR" << packet.type() << QString::fromStdString(packet.errorstring());
        d->list.Clear();
        d->busy = false;
        emit templatesUpdated(true);
        return;
    }

    QSqlDatabase db = cacheDatabase();
    SqlQuery query(&db);
    QSet<int> known;
    const QString content = ReportsLib::contentFolder();
    for (const PBReportTemplate &entry : d->list.templates()) {
        const int id = entry.id();
        const QString path = QString::fromStdString(entry.path());
        query.prepare(QStringLiteral("select version, path from templates where id = ?"));
        query.addBindValue(id);
        if (query.exec() && query.next()) {
            const quint32 stored = quint32(query.value(0).toLongLong());
            const QString storedPath = query.value(1).toString();
            if (placeOf(content, storedPath).isEmpty()) {
                // No folder is ever made of such a path: only the row goes.
                qWarning().noquote() << Tag << "Stored template" << id << "dropped, its path is unusable:"
                                     << storedPath;
                query.prepare(QStringLiteral("delete from templates where id = ?"));
                query.addBindValue(id);
                query.exec();
            } else {
                known.insert(id);
                if (stored >= entry.version())
                    continue;
            }
        }
        if (placeOf(content, path).isEmpty()) {
            qWarning().noquote() << Tag << "Template" << id << "refused, its path is not a plain relative path:"
                                 << path;
            d->failed = true;
            continue;
        }
        const QString fixedUrl = d->settings ? d->settings->value(QStringLiteral("Reports/Url")).toString() : QString();
        const QString base = d->commonData ? d->commonData->url(QStringLiteral("data")) : QString();
        const QUrl url(fixedUrl.isEmpty() ? base + QLatin1Char('/') + path : fixedUrl);
        download(url, id);
    }

    // Templates the server no longer lists go with their folders.
    QList<int> vanished;
    QStringList vanishedPaths;
    if (query.exec(QStringLiteral("select id, path from templates"))) {
        while (query.next()) {
            const int id = query.value(0).toInt();
            if (known.contains(id))
                continue;
            vanished.append(id);
            vanishedPaths.append(query.value(1).toString());
        }
    }
    for (const QString &path : qAsConst(vanishedPaths)) {
        const QString folder = placeOf(content, path);
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
    for (int id : qAsConst(vanished)) {
        query.prepare(QStringLiteral("delete from templates where id = ?"));
        query.addBindValue(id);
        query.exec();
    }

    if (d->downloads.isEmpty())
        finishCycle();
}

void ReportsDownloadManager::download(const QUrl &url, const int &id)
{
    qDebug().noquote() << Tag << "Downloading:" << url.toString();
    QNetworkReply *reply = d->network.get(QNetworkRequest(url));
    d->downloads.insert(reply, id);
}

void ReportsDownloadManager::downloadFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!d->downloads.contains(reply)) {
        // A download of a cycle that a reset ended.
        return;
    }
    const int id = d->downloads.take(reply);
    const PBReportTemplate *entry = nullptr;
    for (const PBReportTemplate &t : d->list.templates()) {
        if (t.id() == id) {
            entry = &t;
            break;
        }
    }
    bool error = false;
    if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << "Download template error" << reply->errorString();
        error = true;
    }
    if (!entry) {
        qWarning().noquote() << "Download template error: template not found";
        error = true;
    }

    if (!error) {
        const QString path = QString::fromStdString(entry->path());
        const QString zipFile = placeOf(ReportsLib::downloadsFolder(), path);
        const QString target = placeOf(ReportsLib::contentFolder(), path);
        if (zipFile.isEmpty() || target.isEmpty() || !QDir().mkpath(QFileInfo(zipFile).absolutePath())
            || !writeFile(zipFile, reply->readAll())) {
            qWarning().noquote() << "Download template error: file for save not opening" << zipFile;
            error = true;
        } else {
            QTemporaryDir unpacked(ReportsLib::downloadsFolder() + QStringLiteral("/unpack-XXXXXX"));
            SafeUnzip::Options options;
            options.fileNameCodec = "IBM866";
            const SafeUnzip::Result result = unpacked.isValid()
                ? SafeUnzip::extract(zipFile, unpacked.path(), options)
                : SafeUnzip::Result();
            QString reason = result.error;
            if (!result.ok || result.files.isEmpty()) {
                qWarning().noquote() << "Download template error: Extract file error" << reason;
                error = true;
            } else if (!replaceFolder(unpacked.path(), target, &reason)) {
                qWarning().noquote() << "Download template error:" << reason;
                error = true;
            } else {
                unpacked.setAutoRemove(false);
                removeLocalDuplicates(result.files);
                QFile::remove(zipFile);
            }
        }
    }

    if (!error) {
        QSqlDatabase db = cacheDatabase();
        SqlQuery query(&db);
        removeMovedFolder(query, id, QString::fromStdString(entry->path()));
        query.transaction();
        query.prepare(QStringLiteral("delete from templates where id = ?"));
        query.addBindValue(id);
        query.exec();
        query.prepare(QStringLiteral(
            "insert into templates (id, id_org, id_user, name, version, path) values (?,?,?,?,?,?)"));
        query.addBindValue(id);
        query.addBindValue(entry->has_idorg() ? QVariant(entry->idorg()) : QVariant(QVariant::Int));
        query.addBindValue(entry->has_iduser() ? QVariant(entry->iduser()) : QVariant(QVariant::Int));
        query.addBindValue(QString::fromStdString(entry->name()));
        query.addBindValue(qlonglong(entry->version()));
        query.addBindValue(QString::fromStdString(entry->path()));
        query.exec();
        if (!query.commit())
            error = true;
    }

    if (error)
        d->failed = true;
    if (d->downloads.isEmpty())
        finishCycle();
}

void ReportsDownloadManager::finishCycle()
{
    const bool failed = d->failed;
    d->busy = false;
    d->failed = false;
    emit templatesUpdated(failed);
}
