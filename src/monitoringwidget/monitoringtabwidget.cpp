#include "monitoringwidget/monitoringtabwidget.h"

#include "ui_monitoringtabwidget.h"

MonitoringTabWidget::MonitoringTabWidget(const QSize &size, QWidget *parent)
    : QTabWidget(parent)
    , ui(new Ui::MonitoringTabWidget)
    , m_size(size)
{
    Q_INIT_RESOURCE(img);
    ui->setupUi(this);
    // The height is a wish, not a minimum: in a column shared with other
    // docks on a small screen the pages keep their bottom rows (the report's
    // format and create button) in sight and their lists scroll instead.
    setMinimumWidth(m_size.width());
}

MonitoringTabWidget::~MonitoringTabWidget() = default;

QSize MonitoringTabWidget::sizeHint() const
{
    return m_size;
}
