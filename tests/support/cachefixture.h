#pragma once

#include <QFile>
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
// CacheDatabase::open.
class CacheFixture
{
public:
    CacheFixture()
    {
        if (!CacheDatabase::open(m_dir.path()))
            qFatal("cannot open the test cache");
    }

    ~CacheFixture() { CacheDatabase::close(); }

    // One statement with bound values on "MAINDB", however it was opened.
    static bool run(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(db());
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec();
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

    static QSqlDatabase db() { return QSqlDatabase::database(SharedNames::MainDatabase, false); }

    // Runs every statement; a failing one ends the test program.
    void runAll(const QStringList &statements) const
    {
        QSqlQuery query(db());
        for (const QString &statement : statements) {
            if (!query.exec(statement))
                qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        }
    }

    void addGroup(int id, const QString &name, const QVariant &parent) const
    {
        insert(QStringLiteral("insert into dev_groups (id_dev_group, name, id_parent) values (?, ?, ?)"),
               {id, name, parent});
    }

    void addObject(int id, const QString &name, const QVariant &group, int icon = 0) const
    {
        insert(QStringLiteral("insert into device (id_dev, name, id_dev_group, id_icon) values (?, ?, ?, ?)"),
               {id, name, group, icon});
    }

    void addIcon(int id, const QString &name, const QString &source, const QString &group) const
    {
        insert(QStringLiteral("insert into icons (id, name, source, group_name) values (?, ?, ?, ?)"),
               {id, name, source, group});
    }

private:
    void insert(const QString &statement, const QVariantList &values) const
    {
        QSqlQuery query(db());
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec())
            qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    }

    QTemporaryDir m_dir;
};
