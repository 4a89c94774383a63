#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace Ui {
class UpdaterWidget;
}

// The list of updates found, offered for download: a table of descriptions
// and versions, the "download automatically" choice and the download button.
// Application-modal, fixed at 400 x 250; "Загрузить" accepts, closing or
// Escape rejects, and either way the dialog deletes itself.
class UpdaterWidget : public QDialog
{
    Q_OBJECT
public:
    explicit UpdaterWidget(QWidget *parent = nullptr);
    ~UpdaterWidget() override;

    QTableWidget *table() const;
    QCheckBox *autoInstallBox() const;
    QPushButton *downloadButton() const;

private:
    std::unique_ptr<Ui::UpdaterWidget> ui;
};
