#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "cachedatabase.h"
#include "democlient.h"
#include "demoserver.h"
#include "device.pb.h"
#include "dialogdeviceeditor/dialogdeviceeditor.h"
#include "general/commondata.h"
#include "general/useraccount.h"

// The in-process demo server with the demonstration user logged in, the
// account cache "MAINDB" in a temporary folder filled from the server's
// account (or by hand), and an object editor on them, as the editor tests
// start. Every packet the client sends is recorded.
class EditorFixture
{
public:
    static constexpr int kObject = 5;
    static constexpr int kOtherObject = 6;

    bool start()
    {
        server = std::make_unique<DemoServer>();
        if (!server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")) || !server->listen())
            return false;
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid() || !CacheDatabase::open(dir->path()))
            return false;
        if (!DemoClient::login(client, server->url()))
            return false;
        DemoClient::recordSent(client.get(), &context, &sent);
        account = UserAccount();
        account.login = QStringLiteral("tovik");
        account.idUser = client->lastAuth().iduser();
        common.clearCurrentObject();
        return true;
    }

    void stop()
    {
        delete dialog.data();
        client.reset();
        server.reset();
        CacheDatabase::close();
        dir.reset();
        sent.clear();
    }

    static bool run(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec();
    }

    // The reference lists and the objects of the server's account, as the
    // object list would have written them.
    bool cacheAccount()
    {
        const DemoAccount &a = server->account();
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("MAINDB"));
        bool ok = db.transaction();
        for (const DemoDevType &t : a.devTypes)
            ok = ok && run("insert into dev_types (id_dev_type, name) values (?, ?)", {t.id, t.name});
        for (const DemoGroup &g : a.groups)
            ok = ok && run("insert into dev_groups (id_dev_group, name, id_parent) values (?, ?, ?)",
                           {g.id, g.name, g.idParent != 0 ? QVariant(g.idParent) : QVariant()});
        for (const DemoInfoField &f : a.infoFields)
            ok = ok && run("insert into object_info_fields (id_field, name, field_type) values (?, ?, ?)",
                           {f.id, f.name, f.type});
        for (const DemoObject &o : a.objects)
            ok = ok && cacheObject(o.idDev);
        return db.commit() && ok;
    }

    // Writes the server's object into the cache, replacing what was there.
    bool cacheObject(int idDev)
    {
        const DemoObject *o = server->account().object(idDev);
        if (!o)
            return false;
        bool ok = run("delete from device where id_dev = ?", {idDev})
                  && run("delete from object_info where id_dev = ?", {idDev})
                  && run("insert into device (id_dev, name, id_dev_group, id_dev_type, serial, sim1, sim2, id_icon, "
                         "id_profile_parking, id_update_base) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         {o->idDev, o->name, o->idDevGroup, o->idDevType, o->serial, o->sim1, o->sim2, o->idIcon,
                          o->idProfileParking, int(o->idUpdate)});
        for (const DemoInfoRow &r : o->info)
            ok = ok && run("insert into object_info (id, id_dev, id_field, value) values (?, ?, ?, ?)",
                           {r.id, idDev, r.idField, r.value});
        return ok;
    }

    // Opens the editor on the current object kObject (or the given one),
    // over parent as over the main window when one is given.
    DialogDeviceEditor *open(int idDev = kObject, bool admin = false, QWidget *parent = nullptr)
    {
        account.isAdmin = admin;
        common.setCurrentObject(idDev, 0, 0);
        dialog = new DialogDeviceEditor(QSharedPointer<GalleryManager>(), client.get(), &account, &common, parent);
        dialog->init();
        dialog->show();
        return dialog;
    }

    template <typename T>
    T *child(const char *name) const
    {
        T *found = dialog->findChild<T *>(QLatin1String(name));
        return found ? found : dialog->terminalPage()->findChild<T *>(QLatin1String(name));
    }

    // The visible message box over the dialog, or null.
    QMessageBox *box() const
    {
        const auto boxes = dialog->findChildren<QMessageBox *>();
        for (QMessageBox *b : boxes) {
            if (b->isVisible())
                return b;
        }
        return nullptr;
    }

    // The packets of that type the client sent so far.
    QList<PBPacket> sentOf(int type) const
    {
        QList<PBPacket> found;
        for (const PBPacket &packet : sent) {
            if (packet.type() == type)
                found << packet;
        }
        return found;
    }

    // Types of the editing requests sent, in order.
    QList<int> savesSent() const
    {
        QList<int> types;
        for (const PBPacket &packet : sent) {
            if (packet.type() == PTSetDevice || packet.type() == PTSetDeviceInfoRows)
                types << packet.type();
        }
        return types;
    }

    std::unique_ptr<DemoServer> server;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MyWebSocketClient> client;
    UserAccount account;
    CommonData common;
    QPointer<DialogDeviceEditor> dialog;
    QList<PBPacket> sent;
    QObject context;
};
