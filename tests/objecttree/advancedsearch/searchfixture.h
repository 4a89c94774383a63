#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include "advancedsearch/searchprompts.h"
#include "cachefixture.h"

inline QJsonObject json(const char *text)
{
    // Text that does not parse, or whose root is not an object, gives an empty object, not a
    // failure.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Answers the prompts in place of an operator and remembers what was asked.
struct PromptRecorder
{
    QStringList asked;
    bool answer = true;
    QString typed;

    SearchPrompts prompts()
    {
        // The lambdas capture this, so the recorder must outlive the prompts it hands out.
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
