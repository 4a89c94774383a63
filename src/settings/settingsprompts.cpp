/*
 * Supplies the standard set of prompts as functions in a SettingsPrompts, so that pages ask
 * through it and need not build dialogs themselves. Each prompt creates its dialog on the heap,
 * connects the finished signal to the caller's callback and shows it with open(), which returns at
 * once. The result therefore reaches the caller only through the callback, and code after the call
 * runs before the answer.
 */
#include "settings/settingsprompts.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/inlineerror.h"
#include "widgets/titlefit.h"

namespace {

// The text is fixed as plain because it may carry names from outside, such as a template's, that
// would otherwise be shown as markup. The box deletes itself on closing, so callers must not keep
// the pointer.
QMessageBox *messageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                        QMessageBox::StandardButtons buttons)
{
    auto *box = new QMessageBox(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

// A box with one OK button; done runs once it is closed.
void tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
          const SettingsPrompts::Done &done)
{
    QMessageBox *box = messageBox(parent, icon, title, text, QMessageBox::Ok);
    // done is captured by value, since tell() has returned long before the box closes. It may be
    // empty, as when a caller passes nullptr.
    QObject::connect(box, &QMessageBox::finished, box, [done](int) {
        if (done)
            done();
    });
    TitleFit::fit(box);
    box->open();
}

}

SettingsPrompts SettingsPrompts::standard()
{
    SettingsPrompts prompts;
    prompts.question = [](QWidget *parent, const QString &title, const QString &text, const Answer &answer) {
        QMessageBox *box = messageBox(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
        QObject::connect(box, &QMessageBox::finished, box, [answer](int result) {
            // Only the Yes button counts as consent; closing the box in another way answers false.
            if (answer)
                answer(result == QMessageBox::Yes);
        });
        TitleFit::fit(box);
        box->open();
    };
    prompts.information = [](QWidget *parent, const QString &title, const QString &text, const Done &done) {
        tell(parent, QMessageBox::Information, title, text, done);
    };
    prompts.warning = [](QWidget *parent, const QString &title, const QString &text, const Done &done) {
        tell(parent, QMessageBox::Warning, title, text, done);
    };
    prompts.text = [](QWidget *parent, const QString &title, const QString &label, const TextCheck &check,
                      const TextAnswer &answer) {
        auto *dialog = new QDialog(parent);
        dialog->setObjectName(QStringLiteral("textPrompt"));
        dialog->setWindowTitle(title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(dialog);
        layout->addWidget(new QLabel(label, dialog));
        auto *edit = new QLineEdit(dialog);
        edit->setObjectName(QStringLiteral("promptText"));
        // Room for a name and for the reason it is refused; the dialog grows
        // when the reason shows.
        edit->setMinimumWidth(300);
        // The fixed size constraint ties the dialog to its size hint, so it follows the layout
        // when the error label appears or goes.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(edit);
        auto *error = new InlineError("promptError", dialog);
        layout->addWidget(error);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
        layout->addWidget(buttons);
        QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
        // textChanged does not fire for the initial empty field, so OK has to be disabled by hand.
        ok->setEnabled(false);
        // Runs on every edit. A null check accepts any text that is not empty; otherwise a
        // returned reason is shown and blocks OK.
        QObject::connect(edit, &QLineEdit::textChanged, dialog, [check, error, ok](const QString &typed) {
            // Nothing typed yet is nothing wrong yet.
            const QString problem = typed.isEmpty() || !check ? QString() : check(typed);
            error->showFor(nullptr, problem);
            // The empty field shows no error, yet OK stays disabled. With checkName() as the
            // check, "abc" enables OK, and "abc." disables it and shows the reason.
            ok->setEnabled(!typed.isEmpty() && problem.isEmpty());
        });
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        // A cancelled prompt still calls answer, with false and an empty string. The line edit is
        // a child of the dialog, so it can still be read here.
        QObject::connect(dialog, &QDialog::finished, dialog, [edit, answer](int result) {
            if (answer)
                answer(result == QDialog::Accepted, result == QDialog::Accepted ? edit->text() : QString());
        });
        TitleFit::fit(dialog);
        dialog->open();
    };
    prompts.openFiles = [](QWidget *parent, const QString &title, const QString &filter, const FilesAnswer &answer) {
        auto *dialog = new QFileDialog(parent, title, QString(), filter);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Cancelling is reported as an empty list, so callers need only test for emptiness.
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
            // The dialog returns a list even for a single folder; its first entry is taken, and an
            // empty string stands for a cancelled choice.
            const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
            if (answer)
                answer(chosen.isEmpty() ? QString() : chosen.first());
        });
        dialog->open();
    };
    return prompts;
}
