/*
 * Builds the journal widget on demand and routes its clicks: removals go straight to the queue,
 * requests to open a report or show the page leave as signals, and page commands are matched by
 * their text. The queue is borrowed and must stay alive as long as this object uses it.
 */
#include "reports/reportsjournal.h"

#include <QQuickWidget>
#include <QUrl>
#include <QtDebug>

#include "reports/reportqueuecontroller.h"
#include "reports/reportsjobsmodel.h"
#include "reports/reportsjobswidget.h"

ReportsJournal::ReportsJournal(ReportQueueController *queue, CommonData *commonData, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_commonData(commonData)
{
}

ReportsJournal::~ReportsJournal()
{
    if (m_widget) {
        // Unloaded at once: deleteLater waits for the event loop, and the jobs model may be gone
        // by then.
        m_widget->view()->setSource(QUrl());
        // The widget moves between the tab and the dock: whichever holds it
        // now must not delete it a second time.
        m_widget->deleteLater();
    }
}

ReportsJobsWidget *ReportsJournal::widget()
{
    // The QPointer turns null when the widget is destroyed, as closing it does; the next call then
    // builds and connects a new one.
    if (m_widget)
        return m_widget;
    m_widget = new ReportsJobsWidget(nullptr, m_commonData);
    m_widget->setObjectName(QStringLiteral("reportsJobsWidget"));
    m_widget->setJobsModel(m_queue->jobsModel());
    connect(m_widget, &ReportsJobsWidget::removeJob, m_queue, &ReportQueueController::removeJob);
    connect(m_widget, &ReportsJobsWidget::openJob, this, &ReportsJournal::openRequested);
    connect(m_widget, &ReportsJobsWidget::doAction, this, &ReportsJournal::onDoAction);
    return m_widget;
}

ReportsJobsWidget *ReportsJournal::existingWidget() const
{
    return m_widget;
}

void ReportsJournal::onDoAction(const QVariant &payload)
{
    const QString command = payload.toString();
    if (command == QLatin1String("settings"))
        emit pageRequested();
    else if (command == QLatin1String("create"))
        m_queue->doWork();
    else if (command == QLatin1String("cleanQueue"))
        m_queue->cleanQueue();
    else if (command == QLatin1String("cleanAll"))
        m_queue->clearJobs();
    else
        qDebug().noquote() << "[ReportsTab] Unknown command" << command;
}
