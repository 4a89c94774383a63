import QtQuick 2.12

// Reads the roles "hasChildren" and "collapsed" of the row it sits in; the
// row's delegate handles clickArea's click.
Item {
    id: root
    property alias clickArea: area

    width: 35
    height: parent ? parent.height : 0
    z: 15
    opacity: hasChildren ? 1.0 : 0.2
    state: collapsed ? "expand" : "collapse"

    Image {
        id: arrow
        anchors.centerIn: parent
        source: "qrc:/qml/assets/arrow-25-20.png"
        MouseArea {
            id: area
            anchors.fill: parent
        }
    }

    states: [
        State { name: "expand"; PropertyChanges { target: arrow; rotation: 0 } },
        State { name: "collapse"; PropertyChanges { target: arrow; rotation: 90 } }
    ]
    transitions: [
        Transition {
            to: "expand"
            RotationAnimation { duration: 100; direction: RotationAnimation.Counterclockwise }
        },
        Transition {
            to: "collapse"
            RotationAnimation { duration: 100; direction: RotationAnimation.Clockwise }
        }
    ]
}
