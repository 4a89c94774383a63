#include "monitoringwidget/monitoringtabwidget.h"

#include "ui_monitoringtabwidget.h"

MonitoringTabWidget::MonitoringTabWidget(const QSize &size, QWidget *parent)
    : QTabWidget(parent)
    , ui(new Ui::MonitoringTabWidget)
    , m_size(size)
{
    Q_INIT_RESOURCE(img);
    ui->setupUi(this);
    setMinimumSize(m_size);
}

MonitoringTabWidget::~MonitoringTabWidget() = default;

QSize MonitoringTabWidget::sizeHint() const
{
    return m_size;
}
