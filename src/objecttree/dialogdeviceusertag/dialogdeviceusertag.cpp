/*
 * Puts the caller's title, text and icon into the form and trims comments in both directions.
 * Because finished() schedules deletion, an instance must be created with new, never on the stack.
 */
#include "dialogdeviceusertag/dialogdeviceusertag.h"

#include <QDebug>

#include "ui_dialogdeviceusertag.h"

DialogDeviceUserTag::DialogDeviceUserTag(QString title, QString text, QIcon icon, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DialogDeviceUserTag)
{
    ui->setupUi(this);
    setWindowTitle(title);
    ui->lbIcon->setPixmap(icon.pixmap(32, 32, QIcon::Normal));
    ui->lbTagName->setText(text);
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
}

DialogDeviceUserTag::~DialogDeviceUserTag()
{
    qDebug() << "[DialogDeviceUserTag] destroyed";
}

void DialogDeviceUserTag::setCurrentComment(const QString &comment)
{
    // A comment of spaces alone trims to an empty text, which hides the label.
    const QString text = comment.trimmed();
    ui->lbCurrentComment->setText(QStringLiteral("Комментарий: %1").arg(text));
    ui->lbCurrentComment->setVisible(!text.isEmpty());
}

QString DialogDeviceUserTag::comment() const
{
    return ui->edComment->text().trimmed();
}
