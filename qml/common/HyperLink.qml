import QtQuick 2.12

Item {
    id: root
    property alias linkText: link
    property string text
    property color color: "black"
    property alias font: link.font
    property int type: 1
    property int tag: 0
    property bool checkable: false
    property bool checked: false
    property string checkedText: ""
    property string checkedIcon: ""

    signal click(int type, int tag)

    height: parent ? parent.height : 0
    // Rows that size to their texts read this.
    implicitWidth: link.implicitWidth + link.anchors.leftMargin + 2

    StyledText {
        id: link
        anchors.fill: parent
        anchors.leftMargin: 5
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        text: root.checked ? root.checkedText : root.text
        color: area.pressed ? "red" : (area.containsMouse ? "blue" : root.color)
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: containsMouse ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            if (root.checkable)
                root.checked = !root.checked;
            root.click(root.type, root.tag);
        }
    }
}
