#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// The object a page sees as "qtConnector": the page reports readiness,
// script results and map events through its slots, and the program hears
// them as signals. The order of signals and slots is seen by plug-ins.
class WebBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int version READ version NOTIFY versionChanged)

public:
    using QObject::QObject;

    int version() const { return 3; }

signals:
    void versionChanged();
    void firedWbResult(int id, QVariant res);
    void firedWbDevMarkerClicked(int idDev);
    void firedWbSaveGeoZone(int id, QString name, QString geoJson, float radius);
    void firedWbDeleteGeoZone(int id);
    void firedInitComplited();
    void firedGeoLayerReturn(QString name, QString payload);

public slots:
    void initComplited();
    void returnResult(QVariant id, QVariant res);
    void devMarkerClicked(int idDev);
    void saveGeoZone(int id, QString name, QString geoJson, float radius);
    void deleteGeoZone(int id);
    void wbResult(int id, QVariant res);
    void wbDevMarkerClicked(int idDev);
    void wbSaveGeoZone(int id, QString name, QString geoJson, float radius);
    void wbDeleteGeoZone(int id);
    void geoLayerReturn(QString name, QString payload);
};
