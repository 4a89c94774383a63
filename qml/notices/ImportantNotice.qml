import QtQuick 2.12
import "../lib.js" as Lib

// The pop-up of one important notice, the context's "jsonObject".
Item {
    id: popupRoot
    objectName: "importantNotice"

    Component.onCompleted: Lib.setCustomTimeZoneOffset(customTimeZoneOffset)

    Rectangle {
        anchors.fill: parent
        color: "#f0f0f0"
    }

    NoticeRow {
        anchors.fill: parent
        anchors.margins: 5
        json: jsonObject
        popup: true
        onButtonClicked: console.log("[ImportantNotice] row", 0, "button", code)
    }
}
