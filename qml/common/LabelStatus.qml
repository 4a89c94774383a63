import QtQuick 2.12
import "../lib.js" as Lib

Item {
    id: root
    property alias text: label.text
    property alias textColor: label.color
    property alias label: label
    property alias icon: icon
    property alias iconSource: icon.source

    height: Lib.subRowHeight
    width: label.paintedWidth + 20

    Row {
        anchors.fill: parent
        spacing: 3
        Image {
            id: icon
            height: root.height
            fillMode: Image.Pad
            anchors.verticalCenter: parent.verticalCenter
        }
        StyledText {
            id: label
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
