import QtQuick 2.12

// A strip that the user scrolls with the arrow pictures at its ends, shown
// only while there is something to scroll towards.
Item {
    id: root
    default property alias contents: strip.flickableData
    property alias contentWidth: strip.contentWidth

    anchors.fill: parent

    Image {
        id: leftArrow
        anchors.left: parent.left
        height: root.height
        width: strip.atXBeginning ? 0 : 8
        rotation: 180
        fillMode: Image.Pad
        source: "qrc:/qml/assets/arrow-25-12.png"
        MouseArea {
            anchors.fill: parent
            onClicked: strip.flick(700, 0)
        }
    }
    Flickable {
        id: strip
        anchors.left: leftArrow.right
        anchors.right: rightArrow.left
        height: root.height
        clip: true
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.HorizontalFlick
        contentHeight: height
    }
    Image {
        id: rightArrow
        anchors.right: parent.right
        height: root.height
        width: strip.atXEnd ? 0 : 8
        fillMode: Image.Pad
        source: "qrc:/qml/assets/arrow-25-12.png"
        MouseArea {
            anchors.fill: parent
            onClicked: strip.flick(-700, 0)
        }
    }
}
