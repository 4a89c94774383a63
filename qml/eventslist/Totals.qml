import QtQuick 2.12
import "../common" as Common
import "../lib.js" as Lib

// The fuel drained, the fuel filled and the mileage of a row, left to right;
// fuel only when not 0, the mileage always or only when not 0.
Row {
    id: totals
    property var json: ({})
    property bool tripAlways: true
    readonly property real drains: Number(json.drains) || 0
    readonly property real fills: Number(json.fills) || 0
    readonly property real trip: Number(json.trip) || 0

    spacing: 6
    height: 20

    Row {
        visible: totals.drains !== 0
        spacing: 2
        anchors.verticalCenter: parent.verticalCenter
        Image { anchors.verticalCenter: parent.verticalCenter; source: "qrc:/qml/assets/devices_list/fuel.png" }
        Common.StyledText {
            objectName: "drainsText"
            anchors.verticalCenter: parent.verticalCenter
            font.bold: true
            color: "darkred"
            text: Lib.roundNumber(totals.drains, 0) + "л"
        }
    }
    Row {
        visible: totals.fills !== 0
        spacing: 2
        anchors.verticalCenter: parent.verticalCenter
        Image { anchors.verticalCenter: parent.verticalCenter; source: "qrc:/qml/assets/devices_list/fuel.png" }
        Common.StyledText {
            objectName: "fillsText"
            anchors.verticalCenter: parent.verticalCenter
            font.bold: true
            color: "darkgreen"
            text: "+" + Lib.roundNumber(totals.fills, 0) + "л"
        }
    }
    Row {
        visible: totals.tripAlways || totals.trip !== 0
        spacing: 2
        anchors.verticalCenter: parent.verticalCenter
        Image { anchors.verticalCenter: parent.verticalCenter; source: "qrc:/qml/assets/speedometer.png" }
        Common.StyledText {
            objectName: "tripText"
            anchors.verticalCenter: parent.verticalCenter
            font.bold: true
            text: Lib.roundNumber(totals.trip / 1000, 1) + "км"
        }
    }
}
