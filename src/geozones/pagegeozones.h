#pragma once

#include <QModelIndex>
#include <QString>
#include <QWidget>

#include "geozones/geozonesprompts.h"

class GeoZonesClient;
class GeoZonesLayer;
class PBGeozone;
class QAction;
class QMenu;
class SimpleGeozonesWidget;
class PageGeozonesPrivate;

namespace Ui {
class PageGeozones;
}

// The "Геозоны" tab of the manager: the tree of groups and geozones over the
// client's lists and the form of the current geozone. It keeps one record
// of the current geozone, changes it field by field as the form is edited,
// and hands the whole record to the client on "Сохранить". Geometry is
// drawn and edited on the map through the layer.
//
// Edits are never dropped silently: moving to another item while the record
// is modified asks first and keeps the item when the save is refused or
// fails; a reload of the lists that lands on the edited item keeps the
// edits.
class PageGeozones : public QWidget
{
    Q_OBJECT
public:
    // client: the geozones and groups shown and saved; may be null.
    explicit PageGeozones(GeoZonesClient *client, QWidget *parent = nullptr);
    ~PageGeozones() override;

    void setPrompts(const GeoZonesPrompts &prompts);
    // The cache connection the group and links dialogs read
    // (SharedNames::MainDatabase unless set).
    void setConnectionName(const QString &name);

    void init();
    void setLayer(GeoZonesLayer *layer);

    // The text of btnLinks for that many linked objects.
    static QString linksText(int count);
    // What to do on the map while it draws a geozone of a kind ("Point" a
    // circle, "Polygon", "POI") or edits one (an empty kind).
    static QString drawHint(const QString &kind);

    // The record as edited; the id of the current geozone (-1 a group or
    // nothing, 0 a new geozone not yet saved).
    const PBGeozone &geozone() const;
    int currentId() const;
    SimpleGeozonesWidget *geozonesWidget() const;
    // The record differs from the geozone as stored (a new geozone counts).
    bool hasUnsavedChanges() const;
    // Saves the edited record as "Сохранить" does; false when nothing was
    // sent (no changes, no name: the operator is told).
    bool saveChanges();
    QMenu *addMenu() const;

signals:
    void startSpinner(QWidget *w);
    void geoZoneSelected(int id);

public slots:
    void onGeoZonesLayerClicked(int id);

private slots:
    void onGeozoneEdit(int id = 0, const QString &name = QString(), const QString &geoJson = QString(),
                       float radius = 0);
    void onCurrentGeoZoneChanged(const QModelIndex &cur, const QModelIndex &prev);
    void onMenuAddClicked(QAction *act);
    void onBtnGroupClicked();
    void onBtnLinksClicked();
    void onBtnDeleteGeoZoneClicked();
    void onBtnSaveClicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    void connectClient(GeoZonesClient *client);
    void showDrawHint(const QString &kind);

    friend class PageGeozonesPrivate;
    Ui::PageGeozones *ui;
    PageGeozonesPrivate *d;
};
