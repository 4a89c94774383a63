#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QList>

#include "geozones/mystandarditemmodel.h"

class SimpleGeozonesTreeView;

namespace Ui {
class DialogRouteEditor;
}

// Composes the points of a route: the geozone tree on the left, the ordered
// points on the right, reordered by dragging. A point is a geozone id, its
// negative for a geozone the route must avoid. Modal; deletes itself when
// it closes. The caller reads routePoints() on accepted().
class DialogRouteEditor : public QDialog
{
    Q_OBJECT
public:
    static constexpr int PointRole = Qt::UserRole + 1;

    explicit DialogRouteEditor(QWidget *parent = nullptr);
    ~DialogRouteEditor() override;

    void init();
    // The group and geozone rows of the geozones client; they must outlive
    // the dialog.
    void setGeozones(const QList<QJsonObject> &groups, const QList<QJsonObject> &geozones);
    void setRoutePoints(const QList<int> &points);
    QList<int> routePoints() const { return m_routePoints; }

    MyStandardItemModel *pointsModel() { return &m_pointsModel; }
    SimpleGeozonesTreeView *geozonesTree() const { return m_geozonesTree; }

private slots:
    void onBtnRouteAddGeoZoneClicked();
    void onBtnRouteAddExcludeGeoZoneClicked();
    void onBtnRouteRemoveGeoZoneClicked();

private:
    void addPoint(bool exclude);
    void fitNames();
    void accept() override;

    Ui::DialogRouteEditor *ui;
    QList<int> m_routePoints;
    MyStandardItemModel m_pointsModel;
    SimpleGeozonesTreeView *m_geozonesTree = nullptr;
};
