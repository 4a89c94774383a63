#include "settings/settingsprompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

QMessageBox *messageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                        QMessageBox::StandardButtons buttons)
{
    auto *box = new QMessageBox(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

}

SettingsPrompts SettingsPrompts::standard()
{
    SettingsPrompts prompts;
    prompts.question = [](QWidget *parent, const QString &title, const QString &text, const Answer &answer) {
        QMessageBox *box = messageBox(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
        QObject::connect(box, &QMessageBox::finished, box, [answer](int result) {
            if (answer)
                answer(result == QMessageBox::Yes);
        });
        box->open();
    };
    prompts.information = [](QWidget *parent, const QString &title, const QString &text, const Done &done) {
        QMessageBox *box = messageBox(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
        QObject::connect(box, &QMessageBox::finished, box, [done](int) {
            if (done)
                done();
        });
        box->open();
    };
    prompts.text = [](QWidget *parent, const QString &title, const QString &label, const TextAnswer &answer) {
        auto *dialog = new QInputDialog(parent);
        dialog->setWindowTitle(title);
        dialog->setLabelText(label);
        dialog->setTextEchoMode(QLineEdit::Normal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QInputDialog::finished, dialog, [dialog, answer](int result) {
            if (answer)
                answer(result == QDialog::Accepted, result == QDialog::Accepted ? dialog->textValue() : QString());
        });
        dialog->open();
    };
    prompts.openFiles = [](QWidget *parent, const QString &title, const QString &filter, const FilesAnswer &answer) {
        auto *dialog = new QFileDialog(parent, title, QString(), filter);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
            if (answer)
                answer(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
        });
        dialog->open();
    };
    prompts.folder = [](QWidget *parent, const QString &title, const QString &start, const FolderAnswer &answer) {
        auto *dialog = new QFileDialog(parent, title, start);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
            const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
            if (answer)
                answer(chosen.isEmpty() ? QString() : chosen.first());
        });
        dialog->open();
    };
    return prompts;
}
