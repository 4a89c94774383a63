import QtQuick 2.12

// Calls onBtnClicked(type, row) of the list it sits in.
Item {
    id: root
    property string icon
    property var type: 0

    opacity: area.containsMouse ? 1.0 : 0.3

    Image {
        anchors.centerIn: parent
        source: root.icon
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: containsMouse ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: onBtnClicked(root.type, index)
    }
}
