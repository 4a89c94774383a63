#pragma once

#include <QScopedPointer>
#include <QSize>
#include <QTabWidget>

namespace Ui {
class MonitoringTabWidget;
}

// The three pages of the monitoring dock: objects, events and reports. The
// page controllers put their widgets into the pages' layouts.
class MonitoringTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    MonitoringTabWidget(const QSize &size, QWidget *parent = nullptr);
    ~MonitoringTabWidget() override;

    QSize sizeHint() const override;
    Ui::MonitoringTabWidget *form() const { return ui.data(); }

private:
    QScopedPointer<Ui::MonitoringTabWidget> ui;
    QSize m_size;
};
