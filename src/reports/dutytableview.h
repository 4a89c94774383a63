#pragma once

#include <QList>
#include <QStandardItemModel>
#include <QString>
#include <QTableView>

#include "reports/mytablebuttondelegate.h"

// One duty shift: start in whole seconds since local midnight, length in
// seconds (1..86400); id is passed through unchanged (0 for new shifts).
struct Duty
{
    int id = 0;
    int time = 0;
    int duration = 0;

    bool operator==(const Duty &other) const
    {
        return id == other.id && time == other.time && duration == other.duration;
    }
};

// The shift list of the report parameter form: one row per shift (its text,
// an edit picture, a delete picture) and a last row " Добавить.." that adds
// a shift. Shifts are edited in a small modal dialog with DutyEditorWidget,
// deleted after a question and reordered by dragging. dutyList() holds the
// shifts in row order; nothing is signalled, the form reads the list.
class DutyTableView : public QTableView
{
    Q_OBJECT
public:
    static constexpr int TimeRole = Qt::UserRole;
    static constexpr int DurationRole = Qt::UserRole + 1;

    explicit DutyTableView(QWidget *parent = nullptr);
    ~DutyTableView() override;

    // Keeps a copy of the list and rebuilds every row from it.
    void setDutyList(const QList<Duty> &list);
    const QList<Duty> &dutyList() const { return m_dutyList; }

    // " 08:00 - 20:00 [12час]": start, end (24:00 shown as 23:59) and the
    // length, after a leading blank.
    static QString dutyText(int time, int duration);

    // Opens the shift editor for the row of item (column 0); the add row
    // opens it for a new shift after the last one.
    void editDuty(QStandardItem *item);
    // Asks "Удалить смену?" and removes the row's shift on Yes; the add row
    // is left alone.
    void removeDuty(int row);

    QStandardItemModel *dutyModel() { return &m_model; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QList<QStandardItem *> createRow(const Duty &duty) const;
    QList<QStandardItem *> createAddRow() const;
    bool isAddRow(int row) const;

    QStandardItemModel m_model;
    MyTableButtonDelegate m_editDelegate;
    MyTableButtonDelegate m_deleteDelegate;
    QList<Duty> m_dutyList;
};
