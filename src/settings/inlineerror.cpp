/*
 * Shows a refusal as red, wrapped plain text and leads the operator to the refused field; an empty
 * text hides the label.
 */
#include "settings/inlineerror.h"

#include <QLineEdit>
#include <QTimer>

InlineError::InlineError(const char *objectName, QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QLatin1String(objectName));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setStyleSheet(QStringLiteral("color: firebrick;"));
    hide();
}

void InlineError::showFor(QWidget *field, const QString &text)
{
    setText(text);
    setVisible(!text.isEmpty());
    // Later, once the dialog has put the field's page in front.
    if (field && !text.isEmpty()) {
        // With the field as context, the call is dropped if the field is deleted before the event
        // loop runs it.
        QTimer::singleShot(0, field, [field] {
            field->setFocus(Qt::OtherFocusReason);
            if (auto *edit = qobject_cast<QLineEdit *>(field))
                edit->selectAll();
        });
    }
}

void InlineError::clearError()
{
    clear();
    hide();
}
