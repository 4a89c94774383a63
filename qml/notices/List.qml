import QtQuick 2.12
import "../common" as Common
import "../lib.js" as Lib

// The notices of the proxy model "myModel", newest on top, with the filter
// bar of the context object "parentWidget" (the notices dock) below them.
Item {
    id: listRoot
    objectName: "noticesList"

    signal clearAll()
    signal restoreAll()
    signal showOnMapClicked(var json)

    FontMetrics {
        id: scaleMetrics
        font.family: "Arial"
        font.pointSize: 10
        Component.onCompleted: Lib.scaleRatio = Qt.platform.os === "windows" ? scaleMetrics.xHeight / 3 : 1
    }

    Component.onCompleted: Lib.setCustomTimeZoneOffset(customTimeZoneOffset)

    // code: 0 the row's close button, 1 its title.
    function rowClicked(row, code) {
        myModel.onRowClicked(row, 0, code);
    }

    Rectangle {
        anchors.fill: parent
        color: "#f0f0f0"
    }

    ListView {
        id: list
        objectName: "noticesListView"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: filterBar.top
        anchors.margins: 3
        model: myModel
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        delegate: Item {
            id: entry
            objectName: "noticeEntry"
            width: list.width
            height: 65 * Lib.scaleRatio
            scale: 0
            opacity: 0

            NoticeRow {
                anchors.fill: parent
                json: jsonObject
                onButtonClicked: listRoot.rowClicked(index, code)
                onMapClicked: listRoot.showOnMapClicked(JSON.stringify(jsonObject))
                onMessageHeightChanged: entry.height = 51 * Lib.scaleRatio + messageHeight
            }

            ParallelAnimation {
                running: true
                NumberAnimation { target: entry; property: "scale"; from: 0; to: 1; duration: 550; easing.type: Easing.OutCubic }
                NumberAnimation { target: entry; property: "opacity"; from: 0; to: 1; duration: 550; easing.type: Easing.OutCubic }
            }
        }
    }

    Item {
        id: filterBar
        objectName: "noticesFilterBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 3
        anchors.rightMargin: 3
        height: 20 * Lib.scaleRatio

        Row {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Common.StyledText {
                anchors.verticalCenter: parent.verticalCenter
                color: brandColorA
                text: "Фильтры:"
            }
            Rectangle {
                objectName: "filterNewOnly"
                anchors.verticalCenter: parent.verticalCenter
                height: 14
                width: newText.width + 8
                radius: 3
                color: parentWidget.filterNewOnly ? "dodgerblue" : "lightgray"
                Common.StyledText {
                    id: newText
                    anchors.centerIn: parent
                    color: "white"
                    text: "Новые"
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: parentWidget.filterNewOnly = !parentWidget.filterNewOnly
                }
            }
            Repeater {
                model: ["steelblue", "mediumseagreen", "orange", "firebrick"]
                delegate: NoticesButtonLevelFilter {
                    anchors.verticalCenter: parent.verticalCenter
                    level: index
                    color: modelData
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height

            Common.HyperLink {
                objectName: "restoreAllLink"
                width: 75 * Lib.scaleRatio
                color: brandColorA
                text: "Показать всё"
                linkText.horizontalAlignment: Text.AlignRight
                onClick: listRoot.restoreAll()
            }
            Common.HyperLink {
                objectName: "clearAllLink"
                width: 75 * Lib.scaleRatio
                color: brandColorA
                text: "Очистить всё"
                linkText.horizontalAlignment: Text.AlignRight
                onClick: listRoot.clearAll()
            }
        }
    }
}
