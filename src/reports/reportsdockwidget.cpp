/*
 * Builds a dock around a content widget filled from the ui form.
 */
#include "reports/reportsdockwidget.h"

#include <QtDebug>

#include "ui_reportsform.h"

ReportsDockWidget::ReportsDockWidget(QWidget *parent)
    : QDockWidget(parent)
    , m_ui(new Ui::ReportsForm)
    , m_content(new QWidget(parent))
{
    m_ui->setupUi(m_content);
    setWindowTitle(QStringLiteral("Отчеты"));
    setObjectName(QStringLiteral("ReportsDockWidget"));
    setWidget(m_content);
}

ReportsDockWidget::~ReportsDockWidget()
{
    qDebug().noquote() << Q_FUNC_INFO;
    delete m_ui;
    // Deleted before the base destructor runs, so the dock no longer has it as a child to delete.
    delete m_content;
}
