import QtQuick 2.12
import "../common" as Common
import "../lib.js" as Lib

// A trip or a parking: its times and duration, a sign, its name (a parking's
// address once known), its events and its totals. The row grows to fit.
Item {
    id: segmentRow
    objectName: "segmentRow"
    property var json: jsonObject
    readonly property bool moving: String(json.isMoving) === "true"
    readonly property real seconds: Number(json.timeEnd) - Number(json.timeStart)
    readonly property var events: Array.isArray(json.events) ? json.events : []
    readonly property bool hasTotals: (Number(json.trip) || 0) !== 0 || (Number(json.fills) || 0) !== 0
                                      || (Number(json.drains) || 0) !== 0

    width: parent ? parent.width : 0

    function clock(seconds) {
        return Lib.formatTime(Lib.toTime(Number(seconds)), "hh:mm");
    }

    function fit() {
        var eventsHeight = events.length > 0 ? eventsBlock.height + 4 : 0;
        height = Math.max(height, nameText.height + 5 + eventsHeight + (hasTotals ? 20 : 0), timeColumn.height + 6);
    }

    // Every row's time column is as wide as the widest times text, so the signs stay in line.
    TextMetrics {
        id: timesMetrics
        font.pointSize: fontSizeNormal
        text: "00:00 - 00:00"
    }

    Rectangle {
        anchors.fill: parent
        color: "whitesmoke"
        visible: segmentRow.moving
    }

    Column {
        id: timeColumn
        width: Math.max(70, Math.ceil(timesMetrics.advanceWidth) + 8)
        anchors.verticalCenter: parent.verticalCenter
        onHeightChanged: segmentRow.fit()
        Common.StyledText {
            objectName: "segmentTimes"
            width: timeColumn.width
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignBottom
            text: segmentRow.clock(segmentRow.json.timeStart) + " - " + segmentRow.clock(segmentRow.json.timeEnd)
        }
        Common.StyledText {
            objectName: "segmentDuration"
            width: timeColumn.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: "gray"
            text: Lib.coalesce(segmentRow.json.duration)
        }
    }

    Image {
        id: sign
        objectName: "segmentSign"
        anchors.left: timeColumn.right
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        sourceSize.width: 20
        sourceSize.height: 20
        source: segmentRow.moving ? "qrc:/qml/assets/svg/arrow-sign.svg"
                                  : (segmentRow.seconds < 180 ? "qrc:/qml/assets/svg/stop-sign.svg"
                                                              : "qrc:/qml/assets/svg/park-sign.svg")
    }

    Column {
        id: body
        anchors.left: sign.right
        anchors.leftMargin: 5
        anchors.right: parent.right
        anchors.rightMargin: 5
        y: 3

        Common.StyledText {
            id: nameText
            objectName: "segmentName"
            width: body.width
            wrapMode: Text.WordWrap
            text: Lib.coalesce(segmentRow.json.name)
            onHeightChanged: segmentRow.fit()
        }
        Column {
            id: eventsBlock
            x: 10
            width: body.width - 10
            visible: segmentRow.events.length > 0
            Repeater {
                model: segmentRow.events
                delegate: Row {
                    spacing: 4
                    Common.StyledText {
                        objectName: "eventTime"
                        color: "#383838"
                        text: segmentRow.clock(modelData.time)
                    }
                    Common.StyledText {
                        objectName: "eventName"
                        font.italic: true
                        color: modelData.eventColor ? modelData.eventColor : "black"
                        text: Lib.coalesce(modelData.name)
                    }
                }
            }
        }
        Totals {
            visible: segmentRow.hasTotals
            json: segmentRow.json
            tripAlways: false
        }
    }

    Component.onCompleted: fit()

    Rectangle {
        x: 5
        width: parent.width - 10
        height: 1
        anchors.bottom: parent.bottom
        color: "#C6C6C6"
    }
}
