#pragma once

#include <QDockWidget>

namespace Ui {
class ReportsForm;
}

// The separate "Отчеты" dock of the reports page's dock mode: the tab
// "Настройки" takes the page, the tab "Журнал" the journal, and the page's
// tool buttons go below the tabs in the content widget's layout.
class ReportsDockWidget : public QDockWidget
{
    Q_OBJECT
public:
    explicit ReportsDockWidget(QWidget *parent = nullptr);
    ~ReportsDockWidget() override;

    Ui::ReportsForm *ui() const { return m_ui; }
    QWidget *contentWidget() const { return m_content; }

private:
    Ui::ReportsForm *m_ui;
    QWidget *m_content;
};
