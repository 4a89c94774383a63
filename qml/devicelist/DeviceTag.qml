import QtQuick 2.12
import "../common" as Common

Item {
    id: chip
    property string name
    property color tagColor: "grey"

    height: parent ? parent.height : 0
    width: label.implicitWidth + 5

    Rectangle {
        y: 3
        width: parent.width
        height: 16
        radius: 3
        color: chip.tagColor
    }
    Common.StyledText {
        id: label
        objectName: "tagText"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 3
        height: 16
        verticalAlignment: Text.AlignVCenter
        color: "white"
        text: chip.name
    }
}
