/*
 * Builds the console's input row and leaves two places for DeviceCmdWidget to fill: the log goes
 * into verticalLayout, the command line into ltMessage. The widget also connects the buttons and
 * the box; nothing here reacts to input.
 */
#include "devicecmd/devicecmdform.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

DeviceCmdForm::DeviceCmdForm(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceCmdForm"));
    // The log shrinks below the size hint when docks share the column, so
    // that the command line stays in sight on a small screen.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    resize(227, 29);
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(4);
    verticalLayout->setContentsMargins(2, 2, 2, 2);
    horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(2);

    btnMenu = new QPushButton(this);
    btnMenu->setObjectName(QStringLiteral("btnMenu"));
    btnMenu->setIcon(QIcon(QStringLiteral(":/img/menu-12.png")));
    btnMenu->setMaximumHeight(23);
    chBoxGPRS = new QCheckBox(QStringLiteral("GPRS"), this);
    chBoxGPRS->setObjectName(QStringLiteral("chBoxGPRS"));
    // Starts checked so that the widget's later setChecked(false) is a real change: it emits
    // toggled, and the handler then hides the box.
    chBoxGPRS->setChecked(true);
    ltMessage = new QHBoxLayout;
    ltMessage->setObjectName(QStringLiteral("ltMessage"));
    btnSend = new QPushButton(this);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnSend->setIcon(QIcon(QStringLiteral(":/img/arrow-move-16.png")));
    btnSend->setToolTip(QStringLiteral("Отправить"));
    btnSend->setMaximumHeight(23);

    horizontalLayout->addWidget(btnMenu);
    horizontalLayout->addWidget(chBoxGPRS);
    horizontalLayout->addLayout(ltMessage);
    horizontalLayout->addWidget(btnSend);
    // The widget takes this row out and adds it again after the log, which puts the log above it.
    verticalLayout->addLayout(horizontalLayout);
}

QSize DeviceCmdForm::sizeHint() const
{
    // With the Minimum policy across, 300 is also the least width a layout gives the form; the
    // height of 200 may shrink.
    return QSize(300, 200);
}
