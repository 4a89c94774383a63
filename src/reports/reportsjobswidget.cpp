/*
 * Shows a list model as a QML page and turns what the user does there into Qt signals. Rows reach
 * the page through a proxy that this widget owns, so a click arrives with a proxy row and is
 * mapped back to the source before the job id is read. Heights are read from the page's own
 * properties at each call, with fixed fallbacks where the page gives nothing usable.
 */
#include "reports/reportsjobswidget.h"

#include <QCloseEvent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QtDebug>

#include <algorithm>

#include "general/commondata.h"
#include "general/quickloader.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "ui_reportsjobsform.h"

ReportsJobsWidget::ReportsJobsWidget(QWidget *parent, CommonData *commonData)
    : QWidget(parent)
    , ui(new Ui::ReportsJobsForm)
    , m_proxy(new QmlTreeProxyModel)
    , m_commonData(commonData)
{
    // The page and the shared list elements live in the program's resources.
    Q_INIT_RESOURCE(qml);
    Q_INIT_RESOURCE(reportslist);
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Журнал отчетов"));
    connect(m_proxy, QOverload<int, const QVariant &>::of(&QmlTreeProxyModel::qmlLeftClicked), this,
            &ReportsJobsWidget::onLeftClicked);
}

ReportsJobsWidget::~ReportsJobsWidget()
{
    qDebug().noquote() << Q_FUNC_INFO;
    // The page goes first: its bindings read the proxy.
    ui->reportsListView->setSource(QUrl());
    // Made without a parent, so nothing else deletes it.
    delete m_proxy;
    delete ui;
}

QQuickWidget *ReportsJobsWidget::view() const
{
    return ui->reportsListView;
}

void ReportsJobsWidget::setJobsModel(QmlTreeModel *model)
{
    // The proxy gets its source before the page loads, so the page's first bindings already see
    // the new rows.
    m_proxy->setSourceModel(model);
    QuickLoader::load(ui->reportsListView, QUrl(QStringLiteral("qrc:/qml/reportslist/Page.qml")),
                      {{QStringLiteral("reportsViewModel"), QVariant::fromValue<QObject *>(m_proxy)},
                       {QStringLiteral("reportsModel"), QVariant::fromValue<QObject *>(model)},
                       {QStringLiteral("customTimeZoneOffset"), m_commonData ? m_commonData->timeOffset : 0}});
    // The root is null when the page did not load. Its signals are declared in QML, so they are
    // connected by name: a signature changed there shows up only at run time.
    if (QQuickItem *root = ui->reportsListView->rootObject()) {
        connect(root, SIGNAL(btnClicked(QVariant)), this, SLOT(onBtnClicked(QVariant)));
        connect(root, SIGNAL(neededHeightChanged()), this, SIGNAL(neededHeightChanged()));
    }
    emit neededHeightChanged();
}

QSize ReportsJobsWidget::sizeHint() const
{
    return QSize(100, 300);
}

int ReportsJobsWidget::pageValue(const char *name) const
{
    const QQuickItem *root = ui->reportsListView->rootObject();
    // A property the page lacks also gives 0, as an invalid QVariant converts to 0.
    return root ? root->property(name).toInt() : 0;
}

int ReportsJobsWidget::emptyHeight() const
{
    // The page's own bar height, or the one it is drawn with before it loads.
    const int bar = pageValue("emptyHeight");
    return bar > 0 ? bar : 30;
}

int ReportsJobsWidget::neededHeight() const
{
    // With 120 from the page and a bar of 30 this is 120; before loading it is max(0, 30) = 30.
    return std::max(pageValue("neededHeight"), emptyHeight());
}

int ReportsJobsWidget::rowHeight() const
{
    const int row = pageValue("rowHeight");
    return row > 0 ? row : 45;
}

int ReportsJobsWidget::leastHeight() const
{
    return std::max(pageValue("leastHeight"), emptyHeight());
}

void ReportsJobsWidget::closeEvent(QCloseEvent *event)
{
    // Closing destroys the widget, but only once control is back in the event loop, so the base
    // handler still runs on a live object.
    deleteLater();
    QWidget::closeEvent(event);
}

void ReportsJobsWidget::onLeftClicked(int index, QVariant payload)
{
    const QModelIndex source = m_proxy->mapToSource(m_proxy->index(index, 0));
    // An invalid index would read as job id 0, which no job has.
    if (!source.isValid())
        return;
    qDebug().noquote() << "[ReportsJobs] click" << source.data().toString() << payload.toString();
    const int id = source.data(QmlTreeModel::TagRole).toInt();
    const QString command = payload.toString();
    if (command == QLatin1String("remove"))
        emit removeJob(id);
    else if (command == QLatin1String("open"))
        emit openJob(id);
}

void ReportsJobsWidget::onBtnClicked(QVariant payload)
{
    qDebug().noquote() << "[ReportsJobs] button" << payload.toString();
    emit doAction(payload);
}
