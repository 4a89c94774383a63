#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

// The message boxes and questions of the reports page. They never block the
// caller: the box is shown window-modal over parent, with plain text, deletes
// itself when it closes, and hands the button pressed to done (when given).
namespace ReportsMessages {

using Done = std::function<void(QMessageBox::StandardButton button)>;

QMessageBox *open(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                  QMessageBox::StandardButtons buttons = QMessageBox::Ok, Done done = Done());

// A question with Yes and No and no default button; yes runs only on Yes.
QMessageBox *ask(QWidget *parent, const QString &title, const QString &text, std::function<void()> yes);

} // namespace ReportsMessages
