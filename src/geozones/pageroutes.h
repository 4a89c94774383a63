#pragma once

#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QStandardItemModel>
#include <QVariantList>
#include <QWidget>

#include "geozones/geozonesprompts.h"

class GeoZonesClient;

namespace Ui {
class PageRoutes;
}

// The "Маршруты" tab of the manager: the account's routes and the form of
// one: name, maximum duration (days and time) and length, the route points
// edited in the route editor, and the control geozone.
//
// Unsaved changes (the points, the name, the limits, the control geozone)
// are asked about before another route is shown or a new one added; a
// refused or failed save keeps the form as the operator left it.
class PageRoutes : public QWidget
{
    Q_OBJECT
public:
    // client: the routes shown and saved; may be null.
    explicit PageRoutes(GeoZonesClient *client, QWidget *parent = nullptr);
    ~PageRoutes() override;

    void setPrompts(const GeoZonesPrompts &prompts);
    void init();

    // The points of the shown route: geozone ids, negative for one to avoid.
    QList<int> routePoints() const { return m_routePoints; }
    // -1 no route shown, 0 a new route not yet saved.
    int currentRouteId() const { return m_currentRouteId; }
    // A new route not yet saved, or a form that differs from the route shown.
    bool isModified() const;
    QStandardItemModel *routesModel() { return &m_routesModel; }

    // The route points as the route stores them, "12,-5,7"; empty parts
    // and parts that are no numbers are left out.
    static QList<int> parsePoints(const QString &text);

    // Saves the shown route as "Сохранить" does; false when nothing was sent
    // (no name or no points: the operator is told).
    bool saveChanges() { return save(); }

signals:
    void startSpinner(QWidget *widget);

public slots:
    void reloadRoutes();

private slots:
    void onCurrentRouteChanged(const QModelIndex &cur, const QModelIndex &prev);
    void updateRoutePoints();
    void onBtnAddClicked();
    void onBtnDelClicked();
    void onBtnEditClicked();
    void onBtnSaveClicked();
    void onBtnControlGeoZoneClicked();

private:
    void showRoute(const QModelIndex &cur);
    bool save();
    void addRoute();
    void moveTo(const QModelIndex &index);
    QModelIndex rowOfId(int id) const;
    void setControlGeozone(int id, const QString &name);
    void setMaxDuration(int seconds);
    int maxDuration() const;
    // What the form holds, to compare with what it showed.
    QVariantList formState() const;

    Ui::PageRoutes *ui;
    GeoZonesPrompts m_prompts;
    QPointer<GeoZonesClient> m_client;
    QStandardItemModel m_routesModel;
    QList<int> m_routePoints;
    int m_currentRouteId = -1;
    bool m_modified = false;
    QVariantList m_shownState;
    bool m_settingCurrent = false;
    // The question about unsaved changes is open.
    bool m_asking = false;
};
