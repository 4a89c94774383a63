/*
 * Shows message boxes without a nested event loop: the call returns while the box is still open,
 * and the answer arrives later through a callback. A question is the same box with its callback
 * narrowed to Yes. The returned pointer is valid only until the box closes.
 */
#include "reports/reportsmessages.h"

namespace ReportsMessages {

QMessageBox *open(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                  QMessageBox::StandardButtons buttons, Done done)
{
    auto *box = new QMessageBox(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (done) {
        QObject::connect(box, &QMessageBox::finished, box, [box, done] {
            // The box is still alive here, since closing only schedules its deletion.
            done(box->standardButton(box->clickedButton()));
        });
    }
    box->open();
    return box;
}

QMessageBox *ask(QWidget *parent, const QString &title, const QString &text, std::function<void()> yes)
{
    return open(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                [yes](QMessageBox::StandardButton button) {
                    if (button == QMessageBox::Yes && yes)
                        yes();
                });
}

} // namespace ReportsMessages
