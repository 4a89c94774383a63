import QtQuick 2.12
import "../common" as Common
import "../lib.js" as Lib

// The whole period: its start and end, and its totals.
Item {
    id: headerRow
    objectName: "headerRow"
    property var json: jsonObject

    width: parent ? parent.width : 0

    Common.ExpandButton {
        id: expandButton
        objectName: "expandButton"
    }
    Connections {
        target: expandButton.clickArea
        function onClicked() {
            list.currentIndex = index;
            eventsModel.onRowClicked(index, 0);
            eventsModel.onExpandButtonClicked();
        }
    }

    Column {
        anchors.left: expandButton.right
        anchors.verticalCenter: parent.verticalCenter
        Common.StyledText {
            objectName: "periodStart"
            font.bold: true
            font.pointSize: fontSizeNormal + 1
            color: "black"
            text: Lib.formatTime(Lib.toTime(Number(headerRow.json.timeStart)), "dd.MM.yyyy hh:mm")
        }
        Common.StyledText {
            objectName: "periodEnd"
            font.bold: true
            font.pointSize: fontSizeNormal + 1
            color: "black"
            text: Lib.formatTime(Lib.toTime(Number(headerRow.json.timeEnd)), "dd.MM.yyyy hh:mm")
        }
    }

    Totals {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        json: headerRow.json
    }

    Rectangle {
        x: 5
        width: parent.width - 10
        height: 1
        anchors.bottom: parent.bottom
        color: "#C6C6C6"
    }
}
