import QtQuick 2.12
import "../lib.js" as Lib

// The events of one object for a period, drawn from the proxy model
// "eventsModel": the header of the period, its days, and the trips and
// parkings of each day.
Item {
    id: listRoot

    FontMetrics {
        id: scaleMetrics
        font.family: "Arial"
        font.pointSize: 10
        Component.onCompleted: Lib.scaleRatio = Qt.platform.os === "windows" ? scaleMetrics.xHeight / 3 : 1
    }

    Component.onCompleted: Lib.setCustomTimeZoneOffset(customTimeZoneOffset)

    ListView {
        id: list
        objectName: "eventsListView"
        anchors.fill: parent
        model: eventsModel
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        highlightFollowsCurrentItem: false
        highlight: highlightComponent
        delegate: rowDelegate
    }

    Component {
        id: highlightComponent
        Rectangle {
            z: 10
            color: "#ADADAD"
            opacity: 0.3
            width: list.currentItem ? list.currentItem.width - 1 : 0
            height: list.currentItem ? list.currentItem.height - 1 : 0
            y: list.currentItem ? list.currentItem.y : 0
            Behavior on y { SpringAnimation { spring: 2; damping: 0.3; velocity: 0 } }
        }
    }

    Connections {
        target: eventsModel
        function onRowIndexChanged() {
            list.currentIndex = eventsModel.index;
            list.positionViewAtIndex(eventsModel.index, ListView.Contain);
        }
    }

    Component {
        id: rowDelegate
        Item {
            id: row
            objectName: "eventsRow"
            property var content: null
            width: list.width
            height: content ? content.height : 40

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: {
                    list.currentIndex = index;
                    if (mouse.button === Qt.RightButton)
                        eventsModel.onRowRightClicked(index, mouse.modifiers);
                    else
                        eventsModel.onRowClicked(index, mouse.modifiers);
                }
            }

            Component.onCompleted: {
                var type = jsonObject.type;
                var file = "";
                var rowHeight = 0;
                if (type === "header") {
                    file = "HeaderRow.qml";
                    rowHeight = 45 * Lib.scaleRatio;
                } else if (type === "day") {
                    file = "DayRow.qml";
                    rowHeight = 40 * Lib.scaleRatio;
                } else if (type === "segment") {
                    file = "SegmentRow.qml";
                    rowHeight = 35 * Lib.scaleRatio;
                } else {
                    return;
                }
                var document = Qt.createComponent(file);
                if (document.status === Component.Ready)
                    content = document.createObject(row, {"height": rowHeight});
                else
                    console.warn("[EventsList] row document:", document.errorString());
            }
        }
    }
}
