#include "objectinfo/objectinfowidget.h"
#include "ui_objectinfowidget.h"

#include "gallery/gallerywidget.h"
#include "general/checkedimage.h"
#include "general/safepath.h"
#include "stores/objectstore.h"
#include "general/theme.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

namespace {

// The information field in which the object editor stores the questionnaire.
const int QuestionnaireField = 22;
const QString NoPreviewImage = QStringLiteral("qrc:///img/no-preview.png");
// The largest preview the summary shows; the server's previews fit in it.
const QSize PreviewSize(160, 120);
const QString FieldNameColor = Theme::BrandColorA;

QString questionnaireOf(int idDev)
{
    return ObjectStore().infoValue(idDev, QuestionnaireField).value_or(QString());
}

// The inner part of the questionnaire's body, or an empty text when the
// document shows no text. The document is read through QTextDocument, so what
// reaches the summary is the rich-text subset Qt writes, whatever the stored
// head looks like.
QString questionnaireBody(const QString &stored)
{
    QTextDocument document;
    document.setHtml(stored);
    if (document.toPlainText().simplified().isEmpty())
        return QString();
    const QString html = document.toHtml();
    static const QRegularExpression bodyOpen(QStringLiteral("<body[^>]*>"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch open = bodyOpen.match(html);
    const int close = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    if (!open.hasMatch() || close < open.capturedEnd())
        return QString();
    return html.mid(open.capturedEnd(), close - open.capturedEnd());
}

// An <img> source for the preview of the object's medium, or the resource
// picture when there is none or its stored path would leave the media folder.
QString previewSource(int idDev, const QString &mediaDir)
{
    // The media folder and table come with the gallery; without them there is no preview.
    if (mediaDir.isEmpty())
        return NoPreviewImage;
    const std::optional<QString> stored = ObjectStore().previewPath(idDev);
    if (!stored)
        return NoPreviewImage;
    const QString &relative = *stored;
    const QString path = SafePath::resolveInside(mediaDir, relative);
    if (path.isEmpty()) {
        qWarning() << "[ObjectInfoWidget] preview path outside the media folder ignored:" << relative;
        return NoPreviewImage;
    }
    // Rich text decodes what its <img> names whole: it gets a copy that was
    // checked and scaled, never the downloaded file.
    QString error;
    const QString checked =
        CheckedImage::scaledCopy(path, PreviewSize, mediaDir + QStringLiteral("/.checked"), &error);
    if (checked.isEmpty()) {
        qWarning().noquote() << "[ObjectInfoWidget] preview not shown:" << path << error;
        return NoPreviewImage;
    }
    // The attribute is quoted with apostrophes, which a URL may carry as is.
    return QString::fromUtf8(QUrl::fromLocalFile(checked).toEncoded())
        .toHtmlEscaped()
        .replace(QLatin1Char('\''), QLatin1String("%27"));
}

// The object's repair and downtime marks as rows of its information, each
// with the operator's comment ("—" when the mark was set without one).
QVector<ObjectStore::InfoValue> markRows(int idDev)
{
    const ObjectStore::Marks marks = ObjectStore().marks(idDev);
    const auto value = [](const QString &comment) { return comment.isEmpty() ? QStringLiteral("—") : comment; };
    QVector<ObjectStore::InfoValue> rows;
    if (marks.repair)
        rows.append({QStringLiteral("На ремонте"), value(marks.repairComment)});
    if (marks.downtime)
        rows.append({QStringLiteral("В простое"), value(marks.downtimeComment)});
    return rows;
}

QString textFieldsTable(int idDev)
{
    QString rows;
    int row = 1;
    for (const ObjectStore::InfoValue &field :
         markRows(idDev) + ObjectStore().infoValues(idDev, ObjectStore::InfoFields::Text)) {
        rows += row++ % 2 ? QStringLiteral("<tr bgcolor='whitesmoke'>") : QStringLiteral("<tr>");
        rows += QStringLiteral("<td style='color:") + FieldNameColor + QStringLiteral("'>")
            + field.name.toHtmlEscaped() + QStringLiteral("</td><td>") + field.value.toHtmlEscaped()
            + QStringLiteral("</td></tr>");
    }
    if (rows.isEmpty())
        return QString();
    return QStringLiteral("<table width='100%' cellspacing='0'>") + rows + QStringLiteral("</table>");
}

// The media gallery view, read-only; it follows the gallery manager's current
// object by itself. Without a manager there is nothing to show.
QWidget *createGalleryView(const QSharedPointer<GalleryManager> &manager)
{
    if (!manager) {
        auto *label = new QLabel(QStringLiteral("Нет данных"));
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    return new GalleryWidget(manager);
}

}

ObjectInfoWidget::ObjectInfoWidget(QSharedPointer<GalleryManager> galleryManager, QWidget *parent)
    : QDockWidget(parent)
    , ui(new Ui::ObjectInfoWidget)
    , m_model(new QStandardItemModel)
    , m_galleryManager(std::move(galleryManager))
{
    ui->setupUi(this);
    ui->tableView->horizontalHeader()->setStretchLastSection(true);
    ui->tableView->verticalHeader()->setDefaultSectionSize(19);
    ui->verticalLayout->addWidget(createGalleryView(m_galleryManager));
    // It opens at the gallery's height, which makes its place in the column;
    // once placed, the shown tab sets its minimum (fitMinimum).
    setMinimumHeight(MinimumHeight);
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, [this] {
        if (m_placed)
            fitMinimum();
    });
}

void ObjectInfoWidget::fitMinimum()
{
    // The gallery needs its height to show a picture rather than a thumbnail;
    // the information table and the questionnaire scroll, so while one of
    // them is shown the card needs its tabs and about three of their rows,
    // and yields the rest to the docks stacked with it (a report form beside
    // it on a 720 pixels screen).
    setMinimumHeight(ui->tabWidget->currentWidget() == ui->tabGallery ? MinimumHeight : ListMinimumHeight);
}

void ObjectInfoWidget::showEvent(QShowEvent *event)
{
    QDockWidget::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    // Queued behind the layout of the window that has just taken the card.
    QTimer::singleShot(0, this, &ObjectInfoWidget::fitMinimum);
}

ObjectInfoWidget::~ObjectInfoWidget()
{
    qDebug() << "[ObjectInfoWidget] destroyed";
    delete ui;
    delete m_model;
}

void ObjectInfoWidget::clear()
{
    m_model->clear();
    setWindowTitle(tr("Информация"));
    ui->textView->clear();
}

void ObjectInfoWidget::showObject(int idDev)
{
    clear();
    m_idDev = idDev;

    // The questionnaire has a tab of its own; the other fields left out are service fields.
    m_model->setHorizontalHeaderLabels({QStringLiteral("name"), QStringLiteral("value")});
    for (const ObjectStore::InfoValue &field :
         markRows(idDev) + ObjectStore().infoValues(idDev, ObjectStore::InfoFields::Shown)) {
        QList<QStandardItem *> cells{new QStandardItem(field.name), new QStandardItem(field.value)};
        for (QStandardItem *cell : cells)
            cell->setEditable(false);
        m_model->appendRow(cells);
    }
    ui->tableView->setModel(m_model);
    ui->tableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    const QString questionnaire = questionnaireOf(idDev);
    const int descriptionIndex = ui->tabWidget->indexOf(ui->tabDescription);
    if (!questionnaire.isEmpty()) {
        ui->textView->setHtml(questionnaire);
        if (descriptionIndex < 0)
            ui->tabWidget->insertTab(1, ui->tabDescription, tr("Анкета"));
    } else if (descriptionIndex >= 0) {
        ui->tabWidget->removeTab(descriptionIndex);
    }

    if (const std::optional<QString> name = ObjectStore().objectName(idDev))
        setWindowTitle(QStringLiteral("[%1] %2").arg(idDev).arg(*name));
}

void ObjectInfoWidget::onChangedDevices(const QJsonArray &changedIdDevs)
{
    if (m_idDev <= 0)
        return;
    for (const QJsonValue &record : changedIdDevs) {
        if (record.toObject().value(QStringLiteral("idDev")).toInt() == m_idDev) {
            const int tab = ui->tabWidget->currentIndex();
            showObject(m_idDev);
            ui->tabWidget->setCurrentIndex(qMin(tab, ui->tabWidget->count() - 1));
            return;
        }
    }
}

QString ObjectInfoWidget::infoHtml(int idDev, const QString &mediaDir)
{
    QString html = QStringLiteral(
        "<html><head><style type='text/css'>td { padding-left:4px; padding-right:4px; }</style></head>"
        "<body><table width='300' cellspacing='0'><tr><td><div style='padding:5px'>");
    html += QStringLiteral("<table><tr><td><img src='") + previewSource(idDev, mediaDir)
        + QStringLiteral("'></img></td><td>");

    const QString objectName = ObjectStore().objectName(idDev).value_or(QString());
    html += QStringLiteral("<span style='font-weight:600;'>") + objectName.toHtmlEscaped()
        + QStringLiteral("</span></td></tr></table>");

    html += textFieldsTable(idDev);

    const QString body = questionnaireBody(questionnaireOf(idDev));
    if (!body.isEmpty())
        html += QStringLiteral("<hr width='100%'></hr>") + body;

    html += QStringLiteral("</td></tr></table></body></html>");
    return html;
}

void ObjectInfoWidget::closeEvent(QCloseEvent *event)
{
    QDockWidget::closeEvent(event);
    deleteLater();
    emit finished();
}
