/*
 * Supplies the standard Qt dialogs behind the three prompt callbacks. Each call creates a dialog
 * on the heap, opens it and returns at once; the dialog frees itself on closing, and the question
 * and text input report through the finished signal.
 */
#include "geozones/geozonesprompts.h"

#include <QInputDialog>
#include <QMessageBox>

GeoZonesPrompts GeoZonesPrompts::standard()
{
    GeoZonesPrompts prompts;
    prompts.question = [](QWidget *parent, const QString &title, const QString &text, const Answer &answer) {
        auto *box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        box->setTextFormat(Qt::RichText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The answer is captured by value because the caller's reference may be gone by the time
        // the box finishes. Any result other than Yes counts as no.
        QObject::connect(box, &QMessageBox::finished, box, [answer](int result) {
            if (answer)
                answer(result == QMessageBox::Yes);
        });
        box->open();
    };
    prompts.warning = [](QWidget *parent, const QString &title, const QString &text) {
        auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    prompts.text = [](QWidget *parent, const QString &title, const QString &label, const QString &initial,
                      const TextAnswer &answer) {
        auto *dialog = new QInputDialog(parent);
        dialog->setWindowTitle(title);
        dialog->setLabelText(label);
        dialog->setTextEchoMode(QLineEdit::Normal);
        dialog->setTextValue(initial);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QInputDialog::finished, dialog, [dialog, answer](int result) {
            // A cancelled input gives false and an empty string even if something was typed;
            // accepting an empty field gives true with an empty string, so callers must check the
            // flag.
            if (answer)
                answer(result == QDialog::Accepted, result == QDialog::Accepted ? dialog->textValue() : QString());
        });
        dialog->open();
    };
    return prompts;
}
