import QtQuick 2.12
import "../lib.js" as Lib

// The rows of the report journal over the proxy "reportsViewModel".
Item {
    id: listRoot
    // A job's row; the list's rows are all jobs.
    readonly property int jobRowHeight: 45
    // The rows' height whether the view has made them or not.
    readonly property int rowsHeight: list.count * jobRowHeight

    function onBtnClicked(type, idx) {
        reportsViewModel.leftClick(idx, type);
    }

    Component.onCompleted: Lib.setCustomTimeZoneOffset(customTimeZoneOffset)

    ListView {
        id: list
        objectName: "reportsListView"
        anchors.fill: parent
        model: reportsViewModel
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        highlightFollowsCurrentItem: false
        highlight: Rectangle {
            z: 10
            color: "lightsteelblue"
            opacity: 0.3
            width: list.currentItem ? list.currentItem.width : 0
            height: list.currentItem ? list.currentItem.height : 0
            y: list.currentItem ? list.currentItem.y : 0
            Behavior on y { SpringAnimation { spring: 2; damping: 0.3; velocity: 0 } }
        }
        delegate: rowDelegate
    }

    Connections {
        target: reportsViewModel
        function onRowIndexChanged() {
            list.currentIndex = reportsViewModel.index;
            list.positionViewAtIndex(reportsViewModel.index, ListView.Contain);
        }
    }

    Component {
        id: rowDelegate
        Item {
            id: row
            objectName: "reportsRow"
            property var content: null
            width: list.width
            height: 40

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: {
                    if (mouse.button === Qt.RightButton)
                        reportsViewModel.onRowRightClicked(index, mouse.modifiers);
                    else
                        reportsViewModel.onRowClicked(index, mouse.modifiers);
                }
            }

            Component.onCompleted: {
                if (jsonObject.type !== "job")
                    return;
                row.height = listRoot.jobRowHeight;
                var document = Qt.createComponent("ReportRow.qml");
                if (document.status === Component.Ready)
                    content = document.createObject(row, {"width": Qt.binding(function() { return row.width; }),
                                                          "height": listRoot.jobRowHeight});
                else
                    console.warn("[ReportsList] row document:", document.errorString());
            }
        }
    }
}
