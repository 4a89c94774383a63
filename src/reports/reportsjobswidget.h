#pragma once

#include <QVariant>
#include <QWidget>

class CommonData;
class QmlTreeModel;
class QmlTreeProxyModel;
class QQuickWidget;

namespace Ui {
class ReportsJobsForm;
}

// The report journal: every report job as a row of the QML page
// "qrc:/qml/reportslist/Page.qml" (period, name, target, progress or
// outcome, "Открыть", remove), the count of unfinished jobs with "Отменить"
// and " Очистить". Clicks come out as removeJob, openJob and doAction; the
// reports page answers them.
class ReportsJobsWidget : public QWidget
{
    Q_OBJECT
public:
    ReportsJobsWidget(QWidget *parent, CommonData *commonData);
    ~ReportsJobsWidget() override;

    // Shows model's rows and (re)loads the page.
    void setJobsModel(QmlTreeModel *model);
    QmlTreeProxyModel *proxy() const { return m_proxy; }
    QQuickWidget *view() const;

    QSize sizeHint() const override;
    // The height of the journal's bar without any row above it: all it
    // needs while it lists no job.
    int emptyHeight() const;
    // The height that shows every job whole with the journal's bars (the
    // bar alone while it lists none): more would stand empty.
    int neededHeight() const;
    // The height of one job's row.
    int rowHeight() const;
    // The bars with the first job's row whole (the bar alone while it
    // lists none): the least that shows a job.
    int leastHeight() const;

signals:
    // The rows or the queue bar came or went.
    void neededHeightChanged();
    void removeJob(int id);
    void openJob(int id);
    void doAction(QVariant payload);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onLeftClicked(int index, QVariant payload);
    void onBtnClicked(QVariant payload);

private:
    // A whole-number property of the journal's QML page; 0 before it loads.
    int pageValue(const char *name) const;

    Ui::ReportsJobsForm *ui;
    QmlTreeProxyModel *m_proxy;
    CommonData *m_commonData;
};
