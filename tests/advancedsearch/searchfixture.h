/*
 * Gives the tests a database to query and prompts that need no operator. Statements go to the
 * connection already open under the name MAINDB, while PromptRecorder supplies callbacks that log
 * each prompt and return preset replies.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include "advancedsearch/searchprompts.h"

// Malformed text or a top-level array raises no error: it yields an empty object.
inline QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Statements on the test's "MAINDB" (see cachedatabase.h).
class CacheFixture
{
public:
    // Values fill the placeholders in list order; false means the execution failed.
    static bool run(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("MAINDB")));
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec();
    }

    // Only the first selected column is kept. A failed statement and one without rows both give an
    // empty list.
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
};

// Answers the prompts in place of an operator and remembers what was asked.
struct PromptRecorder
{
    QStringList asked;
    bool answer = true;
    QString typed;

    // The callbacks hold this recorder's address, so it must outlive them and stay in place;
    // answer and typed are read at each prompt, so a test may change them in between.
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
