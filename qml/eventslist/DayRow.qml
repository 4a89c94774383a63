import QtQuick 2.12
import "../common" as Common
import "../lib.js" as Lib

// One day of the period: its date and its totals.
Item {
    id: dayRow
    objectName: "dayRow"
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

    Common.StyledText {
        objectName: "dayDate"
        anchors.left: expandButton.right
        anchors.verticalCenter: parent.verticalCenter
        font.bold: true
        font.pointSize: fontSizeNormal + 1
        color: brandColorA
        text: Lib.formatTime(Lib.toTime(Number(dayRow.json.timeStart)), "dd.MM.yyyy")
    }

    Totals {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        json: dayRow.json
    }

    Rectangle {
        x: 5
        width: parent.width - 10
        height: 1
        anchors.bottom: parent.bottom
        color: "#C6C6C6"
    }
}
