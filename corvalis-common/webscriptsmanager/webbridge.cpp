/*
 * Passes calls from page script on as signals and keeps no state of its own. The slots with and
 * without the "wb" prefix emit the same signals, so a page may call either set. Only
 * returnResult() checks its input, because its id arrives as a variant.
 */
#include "webscriptsmanager/webbridge.h"
#include <QDebug>

void WebBridge::initComplited()
{
    emit firedInitComplited();
}

void WebBridge::returnResult(QVariant id, QVariant res)
{
    // A number or a numeric string such as "12" passes as 12; "abc" is logged and dropped, so no
    // result signal follows.
    bool ok = false;
    const int number = id.toInt(&ok);
    if (!ok) {
        qWarning().noquote() << "[WebBridge] Result with an id that is no number:" << id.toString().left(40);
        return;
    }
    emit firedWbResult(number, res);
}

void WebBridge::devMarkerClicked(int idDev)
{
    emit firedWbDevMarkerClicked(idDev);
}

void WebBridge::saveGeoZone(int id, QString name, QString geoJson, float radius)
{
    emit firedWbSaveGeoZone(id, name, geoJson, radius);
}

void WebBridge::deleteGeoZone(int id)
{
    emit firedWbDeleteGeoZone(id);
}

void WebBridge::wbResult(int id, QVariant res)
{
    emit firedWbResult(id, res);
}

void WebBridge::wbDevMarkerClicked(int idDev)
{
    emit firedWbDevMarkerClicked(idDev);
}

void WebBridge::wbSaveGeoZone(int id, QString name, QString geoJson, float radius)
{
    emit firedWbSaveGeoZone(id, name, geoJson, radius);
}

void WebBridge::wbDeleteGeoZone(int id)
{
    emit firedWbDeleteGeoZone(id);
}

void WebBridge::geoLayerReturn(QString name, QString payload)
{
    emit firedGeoLayerReturn(name, payload);
}
