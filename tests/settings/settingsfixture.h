#pragma once

#include <QApplication>
#include <QColor>
#include <QDebug>
#include <QFile>
#include <QFontMetrics>
#include <QSettings>
#include <QStringList>
#include <QTableWidget>

#include "appsettings/appsettings.h"
#include "general/sharednames.h"
#include "settings/settingsprompts.h"

// Answers the settings dialog's questions instead of an operator and keeps
// what was asked.
struct RecordedPrompts
{
    QStringList questions;      // "title|text"
    QStringList informations;   // "title|text"
    QStringList warnings;       // "title|text"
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
        p.warning = [this](QWidget *, const QString &title, const QString &body, const SettingsPrompts::Done &d) {
            warnings.append(title + QLatin1Char('|') + body);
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

// Every key of the file with its value as stored.
inline QVariantMap all()
{
    auto settings = AppSettings::open();
    QVariantMap values;
    for (const QString &key : settings->allKeys())
        values.insert(key, settings->value(key));
    return values;
}

// The keys whose presence or value differ between two readings of the file.
inline QStringList changedKeys(const QVariantMap &before, const QVariantMap &after)
{
    QStringList keys;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it)
        if (!before.contains(it.key()) || before.value(it.key()) != it.value())
            keys.append(it.key());
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        if (!after.contains(it.key()))
            keys.append(it.key());
    keys.sort();
    return keys;
}

inline QByteArray raw()
{
    QFile file(AppSettings::file());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace Options

// A named child of the dialog, with a warning when it is missing.
template<class T>
inline T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning() << "no child" << name;
    return found;
}

// "#name+" ticked, "#name-" clear, "/" disabled, "[colour]".
inline QStringList channelRows(QTableWidget *table)
{
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem *item = table->item(r, 0);
        rows.append(item->text() + (item->checkState() == Qt::Checked ? "+" : "-")
                    + (item->flags() & Qt::ItemIsEnabled ? "" : "/") + "[" + item->foreground().color().name() + "]");
    }
    return rows;
}

// A window as wide as its title and the title bar's icon and buttons (about
// six lines of the bold title font): the window manager shows it whole.
inline bool showsWholeTitle(const QWidget *window)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    return window->width() >= metrics.horizontalAdvance(window->windowTitle()) + 6 * metrics.height();
}

// Colours of the channel rows: from the server, and stored or added here.
inline const QString SteelBlue = QColor(QStringLiteral("steelblue")).name();
inline const QString SeaGreen = QColor(QStringLiteral("seagreen")).name();
