#pragma once

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <memory>

#include "democlient.h"
#include "demoserver.h"
#include "deviceslist/deviceslist.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/sharednames.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "smshandlers.h"

// What the command console tests share: a temporary program folder (no
// "sms.ini" unless a test writes one) and another working folder, the
// cached GPRS command tables, the
// demo server with quick deliveries and the program's client logged in to
// it, and an object list of two objects, the first one current.
struct DeviceCmdFixture
{
    // For initTestCase.
    void start()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("program")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("work")));
        AppInfo::setProgramFolder(programFolder());
        QVERIFY(QDir::setCurrent(dir.filePath(QStringLiteral("work"))));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("create table gprs_commands (id integer primary key, name text, tag text, data text, "
                       "payload_mode integer)"));
        QVERIFY(q.exec("create table gprs_devtypes (id integer primary key, id_gprs integer, id_dev_type integer)"));
        QVERIFY(q.exec("insert into gprs_commands values (1, 'Перезагрузка', 'reboot', 'REBOOT', 0),"
                       "(2, 'Запрос координат', 'getpos', 'GETPOS', 0), (3, 'Выход 1 вкл.', 'out', 'OUT 1 1', 1),"
                       "(4, 'Алфавит', 'a', 'A', 2)"));
        QVERIFY(q.exec("insert into gprs_devtypes values (1, 1, 1), (2, 2, 1), (3, 3, 1), (4, 4, 2)"));

        QVERIFY(server.loadFixture(QStringLiteral(DEMOSERVER_FIXTURE_DIR "/default.json")));
        QVERIFY(server.listen(0));
        SmsHandlers::setDeliveryDelay(server, 50);
        QVERIFY(DemoClient::login(client, server.url()));
    }

    // For init: a fresh object list.
    void newList()
    {
        list = QSharedPointer<DevicesList>::create();
        list->model()->appendItem(new QmlTreeModelItem(1, QStringLiteral("УАЗ <С939АВ16>")));
        list->model()->appendItem(new QmlTreeModelItem(2, QStringLiteral("ГАЗель")));
        common.setCurrentObject(1, 0, 1);
    }

    QString programFolder() const { return dir.filePath(QStringLiteral("program")); }
    // The macro file beside the program.
    QString macroFile() const { return programFolder() + QStringLiteral("/sms.ini"); }

    QTemporaryDir dir;
    CommonData common;
    QSharedPointer<DevicesList> list;
    std::unique_ptr<MyWebSocketClient> client;
    DemoServer server;
};

// The console log's lines.
inline QStringList lines(const QTextDocument *document)
{
    QStringList out;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
        out.append(b.text());
    return out;
}

// The line of the last command sent to the first object, or -1. (Late pushes of the
// earlier tests' messages to the same object may add lines of their own.)
inline int lastOutgoing(const QTextDocument *document, const QString &command)
{
    const QStringList all = lines(document);
    for (int i = all.size() - 1; i >= 0; --i)
        if (all.at(i).contains(QStringLiteral(" УАЗ <С939АВ16> ")) && all.at(i).endsWith(QLatin1Char(' ') + command))
            return i;
    return -1;
}

// The tracker's answer stands below the last command sent.
inline bool answered(const QTextDocument *document, const QString &command, const QString &answer)
{
    const QStringList all = lines(document);
    const int sent = lastOutgoing(document, command);
    for (int i = sent + 1; sent >= 0 && i < all.size(); ++i)
        if (all.at(i).contains(answer))
            return true;
    return false;
}

// The submenu of menu with that title, or null.
inline QMenu *subMenu(const QMenu *menu, const QString &title)
{
    for (QAction *a : menu->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}
