#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <QtTest>

#include "cachedatabase.h"
#include "general/sharednames.h"

// The account cache "MAINDB" as a copy of the reference database, so that
// tests read and write the tables the program really has; it lives as long as
// the fixture. The statement helpers also serve a cache opened with
// CacheDatabase::open. The rows added belong to organisation 10 and user 20.
class CacheFixture
{
public:
    CacheFixture()
    {
        if (!CacheDatabase::open(m_dir.path()))
            qFatal("cannot open the test cache");
    }

    ~CacheFixture() { CacheDatabase::close(); }

    static QSqlDatabase db() { return QSqlDatabase::database(SharedNames::MainDatabase, false); }

    // One statement with bound values on "MAINDB", however it was opened; a
    // failing one is logged with its error.
    static bool run(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(db());
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (query.exec())
            return true;
        qWarning().noquote() << "fixture:" << query.lastError().text() << statement;
        return false;
    }

    // The first column of every row the statement gives.
    static QVariantList column(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(db());
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        QVariantList result;
        if (query.exec()) {
            while (query.next())
                result << query.value(0);
        }
        return result;
    }

    // Runs every statement; a failing one ends the test program.
    static void runAll(const QStringList &statements)
    {
        QSqlQuery query(db());
        for (const QString &statement : statements) {
            if (!query.exec(statement))
                qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        }
    }

    static void addGroup(int id, const QString &name, const QVariant &parent = QVariant())
    {
        insert(QStringLiteral("insert into dev_groups (id_dev_group, name, id_update, id_parent, id_org, id_user) "
                              "values (?, ?, 1, ?, 10, 20)"),
               {id, name, parent});
    }

    static void addObject(int id, const QString &name, const QVariant &group, int icon = 3)
    {
        insert(QStringLiteral("insert into device (id_dev, name, id_dev_group, id_icon, f_block, id_dev_type, "
                              "sim1, sim2, f_repair, f_downtime, perms) "
                              "values (?, ?, ?, ?, 0, 1, '+7900', '', 0, 0, 0)"),
               {id, name, group, icon});
    }

    static void addIcon(int id, const QString &name, const QString &source, const QString &group)
    {
        insert(QStringLiteral("insert into icons (id, name, source, group_name) values (?, ?, ?, ?)"),
               {id, name, source, group});
    }

private:
    // A row the test builds on that cannot be written ends the test program.
    static void insert(const QString &statement, const QVariantList &values)
    {
        if (!run(statement, values))
            qFatal("%s", qPrintable(statement));
    }

    QTemporaryDir m_dir;
};
