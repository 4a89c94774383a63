#pragma once

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class TextViewer;
}

// The "Информация" window showing one local text or HTML file; deletes itself when closed.
class TextViewer : public QDialog
{
    Q_OBJECT
public:
    explicit TextViewer(QWidget *parent = nullptr);
    ~TextViewer() override;

    // Shows the file as HTML when it looks like rich text, else as plain text in
    // the local 8-bit encoding. False (and an empty view) when it cannot be read.
    bool load(const QString &path);

    QString text() const;

private:
    QScopedPointer<Ui::TextViewer> ui;
};
