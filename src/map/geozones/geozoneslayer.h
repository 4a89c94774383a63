#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class AbstractWebScriptsManager;

// Draws the account's geozones on the map page and carries the drawing and
// editing of one geozone between the program and the page. It is fed the
// geozone rows of the geozones client and redraws them on request, joining
// up to GeoZonesPerScript "drawGeoZone" statements into one script; every
// geozone row and text reaches the page as a string literal made by
// ScriptLiteral. The page's "geoLayerReturn" calls and finished drawings come
// back as signals.
//
// The runner is watched: when the map view and its runner are gone first,
// the layer sends nothing more.
class GeoZonesLayer : public QObject
{
    Q_OBJECT

public:
    static constexpr int GeoZonesPerScript = 26;
    enum DrawMode { Idle = 0, Drawing = 1, Editing = 2 };

    // scripts may be null: the layer then draws nothing.
    explicit GeoZonesLayer(AbstractWebScriptsManager *scripts);
    // Clears the page's geozone layer (when the runner still exists) and
    // emits cleared().
    ~GeoZonesLayer() override;

    // 0 Idle, 1 drawing a new geozone, 2 editing one's geometry; the editing
    // page starts a new drawing only while it is 0.
    int drawMode() const { return m_drawMode; }

signals:
    // A drawn or edited geozone finished on the page (id 0 for a new one).
    void edited(int id, QString name, QString geoJson, float radius);
    void cleared();
    void drawCanceled();
    void drawComplited();
    void clicked(int id);

public slots:
    // Redraws the geozone with this id (0: all). With clear, geozones drawn
    // before and not drawn now are removed from the page.
    void showGeoZone(int id, bool clear);
    void showGeoZone(int id);
    // type is the page's kind of drawing: "Point" (a circle), "Polygon", "POI".
    void draw(const QString &type);
    void remove(int id);
    void cancelDraw();
    void beginEdit(int id);
    void endEdit(bool revert);
    void reload();
    void init();
    void centerOnGeoZone(int id);
    void setSelectedStyle(int id);
    // Replaces the rows; draws nothing.
    void setGeoZones(const QList<QJsonObject> &geozones);

private:
    void run(const QString &script);
    void onGeoLayerReturn(const QString &name, const QString &payload);

    QPointer<AbstractWebScriptsManager> m_scripts;
    QList<QJsonObject> m_geozones;
    QList<int> m_drawnIds;
    int m_drawMode = Idle;
};
