#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include "advancedsearch/searchprompts.h"

// A private copy of the reference database opened as "MAINDB".
class CacheFixture
{
public:
    bool open()
    {
        const QString path = m_dir.filePath(QStringLiteral("mon.db2"));
        QFile::remove(path);
        if (!QFile::copy(QStringLiteral(APP_RUNTIME_DIR "/data/mon.db2.ref"), path))
            return false;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("MAINDB"));
        db.setDatabaseName(path);
        return db.open();
    }

    void close()
    {
        { QSqlDatabase::database(QStringLiteral("MAINDB"), false).close(); }
        QSqlDatabase::removeDatabase(QStringLiteral("MAINDB"));
    }

    static bool run(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec();
    }

    static QVariantList column(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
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

private:
    QTemporaryDir m_dir;
};

// Answers the prompts in place of an operator and remembers what was asked.
struct PromptRecorder
{
    QStringList asked;
    bool answer = true;
    QString typed;

    SearchPrompts prompts()
    {
        SearchPrompts p;
        p.question = [this](QWidget *, const QString &title, const QString &text) {
            asked << title + QLatin1Char('|') + text;
            return answer;
        };
        p.warning = [this](QWidget *, const QString &title, const QString &text) {
            asked << title + QLatin1Char('|') + text;
        };
        p.information = p.warning;
        p.text = [this](QWidget *, const QString &title, const QString &label) {
            asked << title + QLatin1Char('|') + label;
            return typed;
        };
        return p;
    }
};
