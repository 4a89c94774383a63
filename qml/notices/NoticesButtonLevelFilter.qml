import QtQuick 2.12

// One level of the type filter: lit while its bit is set in the dock's mask.
Rectangle {
    id: button
    objectName: "levelFilter" + level
    property int level: 0
    readonly property int bit: 1 << level

    width: 14
    height: 14
    radius: 5
    opacity: (parentWidget.filterTypes & bit) !== 0 ? 1.0 : 0.3

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: containsMouse ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: parentWidget.filterTypes = parentWidget.filterTypes ^ button.bit
    }
}
