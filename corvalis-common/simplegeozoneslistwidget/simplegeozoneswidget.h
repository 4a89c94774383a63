#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include "simplegeozoneslistwidget/simplegeozonestreeview.h"

namespace Ui {
class SimpleGeozonesWidget;
}

// The geozone tree with a search line and, in check-box mode, a switch that
// shows only the checked items with their count. The search matches the
// typed text literally, in any letter case.
class SimpleGeozonesWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SimpleGeozonesWidget(QWidget *parent = nullptr);
    ~SimpleGeozonesWidget() override;

    // Reads the tree through these readers and reloads it, keeping its state.
    void setReaders(SimpleGeozonesTreeModel::RowsReader groups, SimpleGeozonesTreeModel::RowsReader geozones);
    // Check boxes from the next reload on; shows or hides the switch.
    void setCheckable(bool checkable);
    // Rebuilds the tree (see SimpleGeozonesTreeView::reload); the switch
    // keeps filtering afterwards.
    void reload(bool keepState);

    SimpleGeozonesTreeView treeView;

private:
    void onSearchChanged(const QString &text);
    void onCheckedOnlyToggled(bool checked);
    void updateCheckedCount();

    Ui::SimpleGeozonesWidget *ui;
    // Check changes come as one dataChanged per item; the count is taken once
    // they are through.
    QTimer m_countTimer;
};
