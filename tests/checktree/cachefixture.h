#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// A copy of the reference database under a temporary folder, opened under a
// connection name, so that the pickers and the object actions read the
// tables the program really has.
class CacheFixture
{
public:
    explicit CacheFixture(const QString &connection = QStringLiteral("MAINDB"))
        : m_connection(connection)
    {
        const QString path = m_dir.filePath(QStringLiteral("cache.db"));
        if (!QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), path))
            qFatal("cannot copy the reference database");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open the test cache");
    }

    ~CacheFixture()
    {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }

    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }

    void run(const QStringList &statements) const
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
    QString m_connection;
};
