#pragma once

#include <QFile>
#include <QSettings>
#include <QStringList>

#include "appsettings/appsettings.h"
#include "general/sharednames.h"
#include "settings/settingsprompts.h"

// Answers the settings dialog's questions instead of an operator and keeps
// what was asked.
struct RecordedPrompts
{
    QStringList questions;      // "title|text"
    QStringList informations;   // "title|text"
    bool answerYes = true;
    bool acceptText = true;
    QString text;
    // What the text prompt's check said about the text (the input would
    // have refused it); ignoreCheck answers with the text all the same.
    QStringList textProblems;
    bool ignoreCheck = false;
    QStringList files;
    QString folder;

    SettingsPrompts prompts()
    {
        SettingsPrompts p;
        p.question = [this](QWidget *, const QString &title, const QString &body, const SettingsPrompts::Answer &a) {
            questions.append(title + QLatin1Char('|') + body);
            if (a)
                a(answerYes);
        };
        p.information = [this](QWidget *, const QString &title, const QString &body, const SettingsPrompts::Done &d) {
            informations.append(title + QLatin1Char('|') + body);
            if (d)
                d();
        };
        p.text = [this](QWidget *, const QString &, const QString &, const SettingsPrompts::TextCheck &check,
                        const SettingsPrompts::TextAnswer &a) {
            const QString problem = check ? check(text) : QString();
            if (!problem.isEmpty())
                textProblems.append(problem);
            const bool accepted = acceptText && (problem.isEmpty() || ignoreCheck);
            if (a)
                a(accepted, accepted ? text : QString());
        };
        p.openFiles = [this](QWidget *, const QString &, const QString &, const SettingsPrompts::FilesAnswer &a) {
            if (a)
                a(files);
        };
        p.folder = [this](QWidget *, const QString &, const QString &, const SettingsPrompts::FolderAnswer &a) {
            if (a)
                a(folder);
        };
        return p;
    }
};

// "options.ini" of the test's data folder, read and written the way the
// program does.
namespace Options {

inline void reset(const QVariantMap &values = QVariantMap())
{
    auto settings = AppSettings::open();
    settings->clear();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        settings->setValue(it.key(), it.value());
    settings->sync();
}

inline QVariant value(const QString &key, const QVariant &fallback = QVariant())
{
    auto settings = AppSettings::open();
    return settings->value(key, fallback);
}

inline bool contains(const QString &key)
{
    return AppSettings::open()->contains(key);
}

inline QByteArray raw()
{
    QFile file(AppSettings::file());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace Options
