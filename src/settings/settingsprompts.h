#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The questions, messages, input and file choosers of the settings dialog,
// all shown without blocking: the answer arrives later through a callback.
// The dialog holds one of these so that tests can answer instead of an
// operator.
struct SettingsPrompts
{
    using Answer = std::function<void(bool yes)>;
    using Done = std::function<void()>;
    // accepted false when the box was cancelled.
    using TextAnswer = std::function<void(bool accepted, const QString &text)>;
    // Why a typed text cannot be taken, or empty when it can.
    using TextCheck = std::function<QString(const QString &text)>;
    // Empty when nothing was chosen.
    using FilesAnswer = std::function<void(const QStringList &files)>;
    using FolderAnswer = std::function<void(const QString &folder)>;

    // A Yes/No question (plain text).
    std::function<void(QWidget *parent, const QString &title, const QString &text, const Answer &answer)> question;
    // An information box with one OK button; done runs once it is closed.
    std::function<void(QWidget *parent, const QString &title, const QString &text, const Done &done)> information;
    // The same as a warning: something the operator asked for was not done.
    std::function<void(QWidget *parent, const QString &title, const QString &text, const Done &done)> warning;
    // A one-line text input, empty at start; a text the check refuses cannot
    // be accepted, and the reason shows under the field as it is typed.
    std::function<void(QWidget *parent, const QString &title, const QString &label, const TextCheck &check,
                       const TextAnswer &answer)>
        text;
    // Several existing files matching filter.
    std::function<void(QWidget *parent, const QString &title, const QString &filter, const FilesAnswer &answer)>
        openFiles;
    // One folder, starting at start.
    std::function<void(QWidget *parent, const QString &title, const QString &start, const FolderAnswer &answer)>
        folder;

    // Window-modal boxes and dialogs of Qt that delete themselves; a box that
    // dies with its parent does not answer.
    static SettingsPrompts standard();
};
