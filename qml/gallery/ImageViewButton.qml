import QtQuick 2.12
import "../common"

// A button of the picture viewer: a picture, a caption or both on a
// light rounded plate that turns opaque under the pointer.
Item {
    id: button
    property alias source: picture.source
    property string caption: ""
    property color captionColor: "black"
    property color plateColor: "lightgray"
    signal clicked()

    readonly property bool hasPicture: picture.status === Image.Ready
    readonly property bool hovered: area.containsMouse

    height: 32
    width: (hasPicture ? picture.width : 0) + (caption !== "" ? label.width : 0) + 10
           + (hasPicture && caption !== "" ? 5 : 0)

    Rectangle {
        anchors.fill: parent
        radius: 3
        color: button.plateColor
        opacity: button.hovered ? 1.0 : 0.7
    }
    Image {
        id: picture
        x: 5
        anchors.verticalCenter: parent.verticalCenter
        opacity: button.hovered ? 1.0 : 0.7
    }
    StyledText {
        id: label
        visible: button.caption !== ""
        anchors.verticalCenter: parent.verticalCenter
        x: button.hasPicture ? picture.width + 10 : 5
        text: button.caption
        font.bold: true
        color: button.captionColor
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
