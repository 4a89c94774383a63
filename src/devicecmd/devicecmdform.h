#pragma once

#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

// The form of the command console: the input row (menu button, GPRS box,
// the place of the command line, send button) in a vertical layout.
class DeviceCmdForm : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceCmdForm(QWidget *parent = nullptr);

    QSize sizeHint() const override;

    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QHBoxLayout *ltMessage = nullptr;
    QPushButton *btnMenu = nullptr;
    QCheckBox *chBoxGPRS = nullptr;
    QPushButton *btnSend = nullptr;
};
