/*
 * Shows a modal question and hands back the dialog's result code, with the state of an optional
 * check box.
 */
#include "mydialog/mydialog.h"

#include "ui_mydialog.h"

#include <QDebug>

MyDialog::MyDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::MyDialog)
{
    ui->setupUi(this);
}

MyDialog::~MyDialog()
{
    qDebug() << Q_FUNC_INFO;
}

int MyDialog::ask(QWidget *parent, const QString &title, const QString &message, bool *checked,
                  const QString &checkBoxText)
{
    auto *dialog = new MyDialog(parent);
    // deleteLater() only queues the deletion until control is back in the event loop, so the check
    // box can still be read after exec() has returned.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->setWindowTitle(title);
    dialog->ui->lbMessage->setText(message);
    const bool withCheckBox = !checkBoxText.isEmpty();
    if (withCheckBox)
        dialog->ui->chBoxDoNotShow->setText(checkBoxText);
    else
        dialog->ui->chBoxDoNotShow->hide();
    // The callers need the answer before they go on, so this one box runs modally.
    const int result = dialog->exec();
    if (withCheckBox && checked)
        *checked = dialog->ui->chBoxDoNotShow->isChecked();
    return result;
}
