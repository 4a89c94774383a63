/*
 * Turns a stored list of geozone rows into script calls for the map page, and the page's replies
 * into signals. setGeoZones only stores the rows; showGeoZone sends them and records their ids, so
 * that the next call can remove what is no longer drawn. Scripts go out through run, which does
 * nothing once the runner is gone. The drawing and editing calls also set the mode, which returns
 * to idle when the page reports a cancelled drawing.
 */
#include "geozones/geozoneslayer.h"

#include <QDebug>

#include "webscriptsmanager/abstractwebscriptsmanager.h"
#include "webscriptsmanager/scriptliteral.h"
#include "webscriptsmanager/webbridge.h"

namespace {

const char *const Tag = "[GeoZonesLayer]";

// A row whose id is missing or is not a whole number gives 0.
int idOf(const QJsonObject &row)
{
    return row.value(QLatin1String("id")).toInt();
}

QString removeStatement(int id)
{
    return QStringLiteral("removeGeoZone(%1);").arg(id);
}

}

GeoZonesLayer::GeoZonesLayer(AbstractWebScriptsManager *scripts)
    : m_scripts(scripts)
{
    if (!scripts)
        return;
    // A page that reports ready gets the stored rows drawn again, whatever was drawn before.
    connect(scripts, &AbstractWebScriptsManager::ready, this, &GeoZonesLayer::reload);
    if (WebBridge *bridge = scripts->webBridge()) {
        connect(bridge, &WebBridge::firedGeoLayerReturn, this, &GeoZonesLayer::onGeoLayerReturn);
        connect(bridge, &WebBridge::firedWbSaveGeoZone, this, &GeoZonesLayer::edited);
    }
}

GeoZonesLayer::~GeoZonesLayer()
{
    qDebug().noquote() << Tag << "destroyed";
    run(QStringLiteral("clearGeoZonesLayer();"));
    // Connections are cut only later, in QObject's own destructor, so receivers still get this
    // signal.
    emit cleared();
}

void GeoZonesLayer::run(const QString &script)
{
    if (m_scripts)
        m_scripts->runScript(script);
}

void GeoZonesLayer::showGeoZone(int id, bool clear)
{
    if (!m_scripts)
        return;
    run(removeStatement(0));

    // Starts as the ids drawn last time and loses each one drawn now, so the rest are stale. With
    // 1, 2, 3 drawn before and rows 2, 3, 4 now, only 1 is left to remove.
    QList<int> oldIds = m_drawnIds;
    m_drawnIds.clear();
    QString script;
    int gathered = 0;
    for (const QJsonObject &row : qAsConst(m_geozones)) {
        const int rowId = idOf(row);
        if (id != 0 && rowId != id)
            continue;
        m_drawnIds.append(rowId);
        oldIds.removeAll(rowId);
        script += QStringLiteral("drawGeoZone(") + ScriptLiteral::string(ScriptLiteral::json(row))
            + QStringLiteral(");");
        // Sixty rows go out as scripts of 26, 26 and 8; the last, partly filled one is sent after
        // the loop.
        if (++gathered == GeoZonesPerScript) {
            run(script);
            script.clear();
            gathered = 0;
        }
        // Ids are taken as unique: the first match ends the search.
        if (id != 0)
            break;
    }
    if (!script.isEmpty())
        run(script);

    if (clear) {
        for (int oldId : qAsConst(oldIds))
            run(removeStatement(oldId));
    }
}

void GeoZonesLayer::showGeoZone(int id)
{
    showGeoZone(id, true);
}

void GeoZonesLayer::draw(const QString &type)
{
    m_drawMode = Drawing;
    run(QStringLiteral("beginDrawGeoZone(%1);").arg(ScriptLiteral::string(type)));
}

void GeoZonesLayer::remove(int id)
{
    run(removeStatement(id));
}

void GeoZonesLayer::cancelDraw()
{
    m_drawMode = Idle;
    run(QStringLiteral("cancelDrawGeoZone();"));
}

void GeoZonesLayer::beginEdit(int id)
{
    m_drawMode = Editing;
    run(QStringLiteral("beginEditGeoZone(%1);").arg(id));
}

void GeoZonesLayer::endEdit(bool revert)
{
    m_drawMode = Idle;
    run(QStringLiteral("endEditGeoZone(%1);").arg(revert ? QStringLiteral("true") : QStringLiteral("false")));
}

void GeoZonesLayer::reload()
{
    showGeoZone(0, true);
}

void GeoZonesLayer::init()
{
    showGeoZone(0, true);
}

void GeoZonesLayer::centerOnGeoZone(int id)
{
    run(QStringLiteral("centerOnGeoZone(%1)").arg(id));
}

void GeoZonesLayer::setSelectedStyle(int id)
{
    run(QStringLiteral("setSelectedStyle(%1)").arg(id));
}

void GeoZonesLayer::setGeoZones(const QList<QJsonObject> &geozones)
{
    m_geozones = geozones;
}

void GeoZonesLayer::onGeoLayerReturn(const QString &name, const QString &payload)
{
    qDebug().noquote() << Tag << "geoLayerReturn" << name << payload.left(100);
    if (name == QLatin1String("cleared")) {
        emit cleared();
    } else if (name == QLatin1String("drawCanceled")) {
        m_drawMode = Idle;
        emit drawCanceled();
    } else if (name == QLatin1String("clicked")) {
        // A payload that is not a number arrives as id 0.
        emit clicked(payload.trimmed().toInt());
    } else if (name == QLatin1String("drawComplited")) {
        emit drawComplited();
    }
}
