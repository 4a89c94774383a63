/*
 * Fills a dialog with one local file; accepting or rejecting it schedules deleteLater, so an
 * instance has to live on the heap.
 */
#include "textviewer/textviewer.h"

#include "ui_textviewer.h"

#include <QDebug>
#include <QFile>
#include <QTextCodec>
#include <QTextDocument>

TextViewer::TextViewer(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TextViewer)
{
    ui->setupUi(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(this, &QDialog::accepted, this, &QObject::deleteLater);
    connect(this, &QDialog::rejected, this, &QObject::deleteLater);
}

TextViewer::~TextViewer()
{
    qDebug() << Q_FUNC_INFO;
}

bool TextViewer::load(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        qWarning() << "[TextViewer] Cannot read" << path;
        return false;
    }
    const QByteArray bytes = file.readAll();
    // The codec comes from a byte order mark or charset declaration in the bytes. Plain text does
    // not reuse this result: it is decoded afresh with the local 8-bit codec.
    const QString decoded = Qt::codecForHtml(bytes)->toUnicode(bytes);
    if (Qt::mightBeRichText(decoded))
        ui->textEdit->setHtml(decoded);
    else
        ui->textEdit->setPlainText(QString::fromLocal8Bit(bytes));
    return true;
}

QString TextViewer::text() const
{
    return ui->textEdit->toPlainText();
}
