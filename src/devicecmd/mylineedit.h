#pragma once

#include <QLineEdit>

// A line edit that announces a mouse click into it while it is empty (the
// command console opens its history there).
class MyLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void focused();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
