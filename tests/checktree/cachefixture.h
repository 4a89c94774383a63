/*
 * Opens a cache database in a temporary directory for as long as the object lives and offers
 * helpers that fill its tables. A failing statement ends the test program at once with the SQL
 * error, so callers have nothing to check.
 */
#pragma once

#include "cachedatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// The account cache "MAINDB" as a copy of the reference database, so that
// the pickers and the object actions read the tables the program really has.
class CacheFixture
{
public:
    CacheFixture()
    {
        if (!CacheDatabase::open(m_dir.path()))
            qFatal("cannot open the test cache");
    }

    // Closing comes before the directory is removed, since members are destroyed after this body
    // has run.
    ~CacheFixture() { CacheDatabase::close(); }

    // The false keeps the lookup from opening the connection by itself; the constructor has
    // already done so.
    QSqlDatabase db() const { return QSqlDatabase::database(QStringLiteral("MAINDB"), false); }

    void run(const QStringList &statements) const
    {
        QSqlQuery query(db());
        for (const QString &statement : statements) {
            if (!query.exec(statement))
                qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        }
    }

    // The parent is a QVariant so that a null one can be stored as NULL.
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
    // Values are bound by position, so their order must follow the question marks.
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
