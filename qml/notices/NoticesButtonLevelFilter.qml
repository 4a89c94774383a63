import QtQuick 2.12
import QtQuick.Controls 2.12

// One level of the type filter: lit while its bit is set in the dock's mask.
Rectangle {
    id: button
    objectName: "levelFilter" + level
    property int level: 0
    property string levelName
    readonly property int bit: 1 << level

    width: 14
    height: 14
    radius: 5
    opacity: (parentWidget.filterTypes & bit) !== 0 ? 1.0 : 0.3

    ToolTip.visible: area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: "Уровень «" + levelName + "»" + ((parentWidget.filterTypes & bit) !== 0 ? " (выбран)" : "")

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: containsMouse ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: parentWidget.filterTypes = parentWidget.filterTypes ^ button.bit
    }
}
