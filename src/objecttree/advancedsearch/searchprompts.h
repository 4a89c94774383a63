#pragma once

#include <QString>

#include <functional>

class QWidget;

// The modal questions and messages of the advanced search and the saved
// lists. Their owners hold one of these so that tests can answer instead of
// an operator.
struct SearchPrompts
{
    // Yes/No question; true for Yes.
    std::function<bool(QWidget *parent, const QString &title, const QString &text)> question;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> warning;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> information;
    // Text input box, empty at start; an empty text when cancelled.
    std::function<QString(QWidget *parent, const QString &title, const QString &label)> text;

    // Message boxes and the input dialog of Qt.
    static SearchPrompts standard();
};
