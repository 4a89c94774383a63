import QtQuick 2.12
import "../common" as Common
import "../lib.js" as Lib

Item {
    id: groupRow
    objectName: "groupRow"
    readonly property string rowTag: tag
    property var json: jsonObject
    property real rowHeight: 2 * Lib.subRowHeight
    readonly property bool isRoot: Number(tag) === -1234567890

    anchors.fill: parent

    Row {
        id: indent
        height: parent.height
        Repeater {
            model: Math.max(0, Number(Lib.coalesceNumber(groupRow.json.level, 0)))
            Item {
                width: 10
                height: indent.height
                Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: "#C6C6C6" }
            }
        }
    }

    Common.ExpandButton {
        id: expandButton
        objectName: "expandButton"
        anchors.left: indent.right
    }
    Connections {
        target: expandButton.clickArea
        function onClicked() {
            list.currentIndex = index;
            myModel.onRowClicked(index, 0);
            myModel.onExpandButtonClicked();
        }
    }

    Common.StyledText {
        id: nameText
        objectName: "groupName"
        anchors.left: expandButton.right
        anchors.right: totals.left
        anchors.verticalCenter: parent.verticalCenter
        font.bold: true
        font.pointSize: fontSizeNormal + 1
        color: groupRow.isRoot ? "#e8702a" : brandColorA
        elide: Text.ElideRight
        text: Lib.coalesce(groupRow.json.name)

        // Over a name cut short the list shows it whole in its tool tip.
        MouseArea {
            id: nameHover
            objectName: "nameHover"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
    }
    readonly property bool nameTipWanted: nameHover.containsMouse && nameText.truncated
    onNameTipWantedChanged: listRoot.showNameTip(nameTipWanted ? nameText : null)
    Component.onDestruction: {
        if (nameTipWanted)
            listRoot.showNameTip(null);
    }

    Column {
        id: totals
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        // As wide as the longer count, at least the former fixed width.
        width: Math.max(67 + 30 * Lib.scaleRatio, 25 + Math.max(totalText.implicitWidth, onlineText.implicitWidth) + 6)
        Item {
            width: totals.width
            height: 18
            Image { x: 10; anchors.verticalCenter: parent.verticalCenter; source: "qrc:/qml/assets/devices_list/device_passive.png" }
            Common.StyledText {
                id: totalText
                objectName: "totalDevices"
                x: 25
                anchors.verticalCenter: parent.verticalCenter
                color: brandColorB
                text: Lib.coalesceNumber(groupRow.json.totalDevices, 0) + " всего"
            }
        }
        Item {
            width: totals.width
            height: 18
            Image { x: 10; anchors.verticalCenter: parent.verticalCenter; source: "qrc:/qml/assets/devices_list/device_active.png" }
            Common.StyledText {
                id: onlineText
                objectName: "onlineDevices"
                x: 25
                anchors.verticalCenter: parent.verticalCenter
                color: brandColorA
                text: Lib.coalesceNumber(groupRow.json.onlineDevices, 0) + " в работе"
            }
        }
    }

    Rectangle {
        x: indent.width
        width: parent.width - indent.width - 5
        height: 1
        anchors.bottom: parent.bottom
        color: "#C6C6C6"
    }
}
