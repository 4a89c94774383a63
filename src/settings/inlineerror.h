#pragma once

#include <QLabel>

// Why a field cannot be stored, in a line of its own beside the field: the
// one way the settings dialog and its sub-dialogs refuse what was typed (no
// message box). Hidden while there is nothing to say.
class InlineError : public QLabel
{
    Q_OBJECT

public:
    InlineError(const char *objectName, QWidget *parent);

    // Shows the text and puts the cursor into the field it is about (if any).
    void showFor(QWidget *field, const QString &text);
    void clearError();
};
