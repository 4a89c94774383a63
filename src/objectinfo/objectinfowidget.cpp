#include "objectinfo/objectinfowidget.h"
#include "ui_objectinfowidget.h"

#include "gallery/gallerywidget.h"
#include "general/checkedimage.h"
#include "general/safepath.h"
#include "general/sqlquery.h"
#include "general/sharednames.h"
#include "general/theme.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QTextDocument>
#include <QUrl>

namespace {

const QString MainConnection = SharedNames::MainDatabase;
// The information field in which the object editor stores the questionnaire.
const int QuestionnaireField = 22;
const QString NoPreviewImage = QStringLiteral("qrc:///img/no-preview.png");
// The largest preview the summary shows; the server's previews fit in it.
const QSize PreviewSize(160, 120);
const QString FieldNameColor = Theme::BrandColorA;

QSqlDatabase mainDatabase()
{
    return QSqlDatabase::database(MainConnection, false);
}

// Runs a statement with the object id bound to its one placeholder and leaves
// the query on its first row; false when it failed or found nothing.
bool selectFirst(SqlQuery &query, const QString &statement, int idDev)
{
    query.prepare(statement);
    query.addBindValue(idDev);
    return query.exec() && query.next();
}

// Runs the query of the object's information fields, by name, that meet the
// condition (a fixed text of this file, never outside input).
bool selectInfoFields(SqlQuery &query, int idDev, const QString &condition)
{
    query.prepare(QStringLiteral("select name,value from object_info join object_info_fields using (id_field) "
                                 "where id_dev = ? and %1 order by name")
                      .arg(condition));
    query.addBindValue(idDev);
    return query.exec();
}

QString questionnaireOf(int idDev)
{
    QSqlDatabase db = mainDatabase();
    SqlQuery query(&db, QStringLiteral("ObjectInfoWidget"));
    if (!selectFirst(query, QStringLiteral("select value from object_info where id_dev = ? and id_field = %1")
                                .arg(QuestionnaireField),
                     idDev))
        return QString();
    return query.value(0).toString();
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
    QSqlDatabase db = mainDatabase();
    // The media folder and table come with the gallery; without them there is no preview.
    if (mediaDir.isEmpty() || !db.isOpen() || !db.tables().contains(QStringLiteral("media")))
        return NoPreviewImage;
    SqlQuery query(&db, QStringLiteral("ObjectInfoWidget"));
    if (!selectFirst(query,
                     QStringLiteral("select preview_path from media where id = "
                                    "(select id_media from device where id_dev = ?)"),
                     idDev)
        || query.value(0).isNull())
        return NoPreviewImage;
    const QString relative = query.value(0).toString();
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

QString textFieldsTable(int idDev)
{
    QSqlDatabase db = mainDatabase();
    SqlQuery query(&db, QStringLiteral("ObjectInfoWidget"));
    // Field type 1 is the text kind of information field.
    if (!selectInfoFields(query, idDev, QStringLiteral("field_type = 1")))
        return QString();
    QString rows;
    for (int row = 1; query.next(); ++row) {
        rows += row % 2 ? QStringLiteral("<tr bgcolor='whitesmoke'>") : QStringLiteral("<tr>");
        rows += QStringLiteral("<td style='color:") + FieldNameColor + QStringLiteral("'>")
            + query.value(0).toString().toHtmlEscaped() + QStringLiteral("</td><td>")
            + query.value(1).toString().toHtmlEscaped() + QStringLiteral("</td></tr>");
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
    , m_model(new QSqlQueryModel)
    , m_galleryManager(std::move(galleryManager))
{
    ui->setupUi(this);
    ui->tableView->horizontalHeader()->setStretchLastSection(true);
    ui->tableView->verticalHeader()->setDefaultSectionSize(19);
    ui->verticalLayout->addWidget(createGalleryView(m_galleryManager));
    setMinimumHeight(250);
}

ObjectInfoWidget::~ObjectInfoWidget()
{
    qDebug() << "[ObjectInfoWidget] destroyed";
    m_model->setQuery(QSqlQuery());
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

    QSqlDatabase db = mainDatabase();
    SqlQuery fields(&db, QStringLiteral("ObjectInfoWidget"));
    // The questionnaire has a tab of its own; the other fields left out are service fields.
    selectInfoFields(fields, idDev, QStringLiteral("id_field not in (3,22,23,27,28,29)"));
    m_model->setQuery(fields);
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

    SqlQuery name(&db, QStringLiteral("ObjectInfoWidget"));
    if (selectFirst(name, QStringLiteral("select name from device where id_dev = ?"), idDev))
        setWindowTitle(QStringLiteral("[%1] %2").arg(idDev).arg(name.value(0).toString()));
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

    QSqlDatabase db = mainDatabase();
    SqlQuery name(&db, QStringLiteral("ObjectInfoWidget"));
    const QString objectName = selectFirst(name, QStringLiteral("select name from device where id_dev = ?"), idDev)
        ? name.value(0).toString()
        : QString();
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
