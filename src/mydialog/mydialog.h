#pragma once

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class MyDialog;
}

// Modal OK/Cancel question with an optional "do not ask again" check box.
class MyDialog : public QDialog
{
    Q_OBJECT
public:
    explicit MyDialog(QWidget *parent = nullptr);
    ~MyDialog() override;

    // Asks the question and returns QDialog::Accepted or QDialog::Rejected. With a
    // non-empty checkBoxText the check box is shown and its state is stored in
    // *checked (when given); otherwise the check box is hidden and *checked is left alone.
    static int ask(QWidget *parent, const QString &title, const QString &message, bool *checked,
                   const QString &checkBoxText);

private:
    QScopedPointer<Ui::MyDialog> ui;
};
