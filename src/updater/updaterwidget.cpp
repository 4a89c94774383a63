/*
 * Ends in self-deletion however it is dismissed; the form's widgets are only lent out through the
 * accessors.
 */
#include "updater/updaterwidget.h"

#include <QtDebug>

#include "ui_updaterwidget.h"

UpdaterWidget::UpdaterWidget(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::UpdaterWidget>())
{
    ui->setupUi(this);
    setFixedSize(400, 250);
    setWindowModality(Qt::ApplicationModal);
    // accept, reject and close all emit finished, so create the dialog with new and drop pointers
    // to its widgets once it ends.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    connect(ui->btnDownload, &QPushButton::clicked, this, &QDialog::accept);
}

UpdaterWidget::~UpdaterWidget()
{
    qDebug().noquote() << Q_FUNC_INFO;
    disconnect();
}

QTableWidget *UpdaterWidget::table() const
{
    return ui->tableWidget;
}

QCheckBox *UpdaterWidget::autoInstallBox() const
{
    return ui->chbAutoInstall;
}

QPushButton *UpdaterWidget::downloadButton() const
{
    return ui->btnDownload;
}
