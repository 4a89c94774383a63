#pragma once

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "cachedatabase.h"
#include "democlient.h"
#include "demofilestore.h"
#include "demoserver.h"
#include "gallery/gallerymanager.h"
#include "gallery/gallerymodel.h"
#include "media.pb.h"
#include "mediahandlers.h"
#include "table.pb.h"

// The in-process demo server, the demonstration user logged in on it, the
// account cache "MAINDB" in a temporary folder and an object gallery manager
// on that connection, as the gallery tests start.
class GalleryFixture
{
public:
    static constexpr int kUser = 1;
    // Objects of the default fixture used by the tests.
    static constexpr int kObject = 5;
    static constexpr int kEmptyObject = 6;

    bool start()
    {
        server = std::make_unique<DemoServer>();
        if (!server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")) || !server->listen())
            return false;
        // Every test starts without media files of earlier ones.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir(data + QStringLiteral("/content")).removeRecursively();
        QDir(data + QStringLiteral("/tmp")).removeRecursively();
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid() || !CacheDatabase::open(dir->path()))
            return false;
        sent.clear();
        if (!DemoClient::login(client, server->url()))
            return false;
        DemoClient::recordSent(client.get(), &context, &sent);
        manager = QSharedPointer<GalleryManager>::create(client.get(), QStringLiteral("MAINDB"), 1);
        return true;
    }

    void stop()
    {
        manager.reset();
        client.reset();
        server.reset();
        CacheDatabase::close();
        dir.reset();
    }

    // A drawn picture of the size as JPEG bytes.
    static QByteArray picture(int scene, int width, int height)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        MediaHandlers::drawPicture(scene, width, height).save(&buffer, "JPEG");
        return bytes;
    }

    // Pictures of the object on the server, as many as names; their ids ascending.
    QList<int> addMedia(int idDev, const QStringList &names)
    {
        QList<int> ids;
        for (int i = 0; i < names.size(); ++i)
            ids << MediaHandlers::addMedia(*server, kUser, idDev, names[i], picture(i, 400, 300));
        return ids;
    }

    // The named calls of that name the client sent, in order.
    QList<PBGetTable> calls(const QString &name) const
    {
        QList<PBGetTable> found;
        for (const PBPacket &packet : sent) {
            PBGetTable call;
            if (packet.type() == PTGetTable && call.ParseFromString(packet.data())
                && QString::fromStdString(call.name()) == name)
                found << call;
        }
        return found;
    }

    // The file requests (PTGetFile) the client sent: "id/mode" each.
    QStringList fileRequests() const
    {
        QStringList found;
        for (const PBPacket &packet : sent) {
            PBGetFile get;
            if (packet.type() == PTGetFile && get.ParseFromString(packet.data()))
                found << QStringLiteral("%1/%2").arg(get.id()).arg(get.mode());
        }
        return found;
    }

    // The first value of the statement's first row on "MAINDB", values bound.
    static QVariant scalar(const QString &statement, const QVariantList &values = {})
    {
        bool ok = false;
        QSqlQuery query = bound(statement, values, &ok);
        return ok && query.next() ? query.value(0) : QVariant();
    }

    static bool run(const QString &statement, const QVariantList &values = {})
    {
        bool ok = false;
        bound(statement, values, &ok);
        return ok;
    }

    QList<int> modelIds() const
    {
        QList<int> ids;
        GalleryModel *model = manager->model();
        for (int row = 0; row < model->rowCount(); ++row)
            ids << model->index(row, 0).data(GalleryModel::IdRole).toInt();
        return ids;
    }

    std::unique_ptr<DemoServer> server;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MyWebSocketClient> client;
    QSharedPointer<GalleryManager> manager;
    QList<PBPacket> sent;
    QObject context;

private:
    static QSqlQuery bound(const QString &statement, const QVariantList &values, bool *ok)
    {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
        *ok = query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        *ok = *ok && query.exec();
        return query;
    }
};
