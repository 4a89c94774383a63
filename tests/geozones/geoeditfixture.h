#pragma once

#include <QList>
#include <QPair>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include "cachedatabase.h"
#include "democalltable.h"
#include "democlient.h"
#include "demoserver.h"
#include "general/useraccount.h"
#include "geozonehandlers.h"
#include "geozones/geozonesclient.h"
#include "geozones/geozonesprompts.h"
#include "websocketclient/mywebsocketclient.h"

// Answers the pages' questions instead of an operator and remembers what
// was shown. Answers queued beforehand are given at once; a question or
// input without a queued answer waits in pending until the test answers.
class FakePrompts
{
public:
    struct Shown
    {
        QString kind; // "question", "warning" or "text"
        QString title;
        QString text;
        QString initial;
    };

    GeoZonesPrompts prompts()
    {
        GeoZonesPrompts p;
        p.question = [this](QWidget *, const QString &title, const QString &text, const GeoZonesPrompts::Answer &answer) {
            shown.append({QStringLiteral("question"), title, text, QString()});
            if (answers.isEmpty()) {
                pendingQuestion = answer;
                return;
            }
            answer(answers.takeFirst());
        };
        p.warning = [this](QWidget *, const QString &title, const QString &text) {
            shown.append({QStringLiteral("warning"), title, text, QString()});
        };
        p.text = [this](QWidget *, const QString &title, const QString &label, const QString &initial,
                        const GeoZonesPrompts::TextAnswer &answer) {
            shown.append({QStringLiteral("text"), title, label, initial});
            if (textAnswers.isEmpty()) {
                pendingText = answer;
                return;
            }
            const QPair<bool, QString> given = textAnswers.takeFirst();
            answer(given.first, given.second);
        };
        return p;
    }

    QStringList texts(const QString &kind) const
    {
        QStringList result;
        for (const Shown &s : shown) {
            if (s.kind == kind)
                result << s.text;
        }
        return result;
    }

    void clear()
    {
        shown.clear();
        answers.clear();
        textAnswers.clear();
        pendingQuestion = nullptr;
        pendingText = nullptr;
    }

    QList<Shown> shown;
    QList<bool> answers;
    QList<QPair<bool, QString>> textAnswers;
    GeoZonesPrompts::Answer pendingQuestion;
    GeoZonesPrompts::TextAnswer pendingText;
};

// The demo server with its geozones, a logged-in connection and a fresh
// cache "MAINDB" per test, as the editing pages' end-to-end tests need.
class GeoEditServer
{
public:
    bool start()
    {
        server = std::make_unique<DemoServer>();
        QString error;
        if (!server->loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json"), &error)) {
            qWarning() << error;
            return false;
        }
        if (!server->listen() || !DemoClient::login(connection, server->url()))
            return false;
        account.login = QStringLiteral("tovik");
        account.idUser = 1;
        account.idOrg = 1;
        return true;
    }

    // A fresh cache and demo data; changes made to store() before the first
    // reload reach the client.
    bool openCache()
    {
        store().reset();
        dir = std::make_unique<QTemporaryDir>();
        if (!CacheDatabase::open(dir->path()))
            return false;
        return exec(QStringLiteral("insert into logins (id_user, login, id_org, id_group) values (1, 'tovik', 1, 1)"));
    }

    void closeCache()
    {
        server->clearErrorReplies();
        server->calls().clearErrorReplies();
        CacheDatabase::close();
        dir.reset();
    }

    std::unique_ptr<GeoZonesClient> newClient()
    {
        auto client = std::make_unique<GeoZonesClient>(connection.get(), &account);
        client->setMessageHook([this](const QString &title, const QString &text) { messages << title + ": " + text; });
        return client;
    }

    // Reloads like the controller after a login and waits for both chains.
    static bool reload(GeoZonesClient *client)
    {
        QSignalSpy geozones(client, &GeoZonesClient::geozonesLoaded);
        QSignalSpy routes(client, &GeoZonesClient::routesLoaded);
        client->loadFromDatabase();
        client->getGeoZonesGroups(true);
        client->getRoutes(true);
        return QTest::qWaitFor([&] { return geozones.count() == 2 && routes.count() == 2; }, 5000);
    }

    bool exec(const QString &sql) const
    {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
        const bool ok = query.exec(sql);
        if (!ok)
            qWarning() << sql << query.lastError().text();
        return ok;
    }

    DemoGeozones &store() { return *DemoGeozones::of(*server); }
    DemoGeoOrg &org() { return store().org(1); }

    // The id of the first demo geozone or group with this name; 0 if none.
    int geozoneId(const QString &name)
    {
        for (const DemoGeozone &g : org().geozones) {
            if (g.name == name)
                return g.id;
        }
        return 0;
    }
    int groupId(const QString &name)
    {
        for (const DemoGeoGroup &g : org().groups) {
            if (g.name == name)
                return g.id;
        }
        return 0;
    }

    std::unique_ptr<DemoServer> server;
    std::unique_ptr<MyWebSocketClient> connection;
    std::unique_ptr<QTemporaryDir> dir;
    UserAccount account;
    QStringList messages;
};

// Every packet of one type among those sent.
inline QList<PBPacket> packetsOf(const QList<PBPacket> &sent, int type)
{
    QList<PBPacket> result;
    for (const PBPacket &p : sent) {
        if (p.type() == type)
            result << p;
    }
    return result;
}
