#pragma once

#include <QDialog>
#include <QIcon>
#include <QScopedPointer>

namespace Ui {
class DialogDeviceUserTag;
}

// Confirms setting or clearing a mark of an object and takes an optional
// comment. It talks to nobody: the caller connects to accepted() and reads
// comment() there. The dialog deletes itself however it is closed.
class DialogDeviceUserTag : public QDialog
{
    Q_OBJECT
public:
    DialogDeviceUserTag(QString title, QString text, QIcon icon, QWidget *parent = nullptr);
    ~DialogDeviceUserTag() override;

    QString comment() const;
    // The comment the mark carries now, shown under the action ("Комментарий:
    // ..."); nothing is shown for an empty one.
    void setCurrentComment(const QString &comment);

private:
    QScopedPointer<Ui::DialogDeviceUserTag> ui;
};
