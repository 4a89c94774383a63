#pragma once

#include <QJsonObject>
#include <QString>

// What the map's notice pop-up is told of a notice, and which object a notice
// points at. Every argument reaches the page through the one JSON-based
// literal helper.
namespace NoticeScripts {

// The object a notice points at ("idDev" in the JSON text of its
// "receiverData"): -1 for none, 0 when the value is not a number.
int objectId(const QJsonObject &notice);
// "openNoticePopup(<the notice as compact JSON>);"
QString popupScript(const QJsonObject &notice);
// "appendAddressToNoticePopup(<the address as a string literal>);"
QString addressScript(const QString &address);

}
