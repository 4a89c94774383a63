/*
 * Fills the set of prompts with Qt's modal message boxes and input dialog, each blocking its
 * caller until the operator answers.
 */
#include "advancedsearch/searchprompts.h"

#include <QInputDialog>
#include <QMessageBox>

SearchPrompts SearchPrompts::standard()
{
    SearchPrompts prompts;
    prompts.question = [](QWidget *parent, const QString &title, const QString &text) {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes;
    };
    prompts.warning = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };
    prompts.information = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
    };
    prompts.text = [](QWidget *parent, const QString &title, const QString &label) {
        bool ok = false;
        const QString answer =
            QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &ok);
        // Cancelling and confirming an empty field both give an empty text, so callers need only
        // one test.
        return ok ? answer : QString();
    };
    return prompts;
}
