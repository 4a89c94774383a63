import QtQuick 2.12

Item {
    id: root
    property alias iconSource: icon.source
    property alias text: label.text
    property alias icon: icon
    property alias label: label
    // The width the icon and the whole text take on one line.
    readonly property real neededWidth: icon.width + label.anchors.leftMargin + label.implicitWidth

    height: 20

    Image {
        id: icon
        width: 12
        height: root.height
        fillMode: Image.Pad
        anchors.verticalCenter: parent.verticalCenter
    }
    StyledText {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: 3
        anchors.right: parent.right
        height: root.height
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
