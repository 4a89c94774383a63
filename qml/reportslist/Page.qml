import QtQuick 2.12
import "../common"
import "../lib.js" as Lib

// The report journal: the jobs, the count of unfinished ones with the cancel
// link, and the clear button.
Item {
    id: page
    signal btnClicked(var payload)
    // The height of the bar an empty journal shows (no job, so no queue bar): all it needs then.
    readonly property int emptyHeight: clearBar.height
    // What the journal needs to show every row whole with its bars: more
    // would stand empty.
    readonly property int rowHeight: jobsList.jobRowHeight
    readonly property int barsHeight: (queueBar.visible ? queueBar.height : 0) + clearBar.height
    readonly property int neededHeight: jobsList.rowsHeight + barsHeight
    // The bars with the first row whole: the least that shows a job.
    readonly property int leastHeight: Math.min(jobsList.rowsHeight, rowHeight) + barsHeight

    FontMetrics {
        id: scaleMetrics
        font.family: "Arial"
        font.pointSize: 10
        Component.onCompleted: Lib.scaleRatio = Qt.platform.os === "windows" ? scaleMetrics.xHeight / 3 : 1
    }

    Column {
        anchors.fill: parent
        spacing: 0

        List {
            id: jobsList
            width: parent.width
            height: parent.height - (queueBar.visible ? queueBar.height : 0) - clearBar.height
        }

        Rectangle {
            id: queueBar
            objectName: "queueBar"
            width: parent.width
            height: 20
            color: "dodgerblue"
            visible: reportsModel.jobsQueueSize > 0

            StyledText {
                objectName: "queueText"
                anchors.left: parent.left
                anchors.leftMargin: 5
                anchors.verticalCenter: parent.verticalCenter
                color: "white"
                text: "Обработка, осталось: " + reportsModel.jobsQueueSize + " отчет(ов)"
            }
            HyperLink {
                objectName: "cancelLink"
                anchors.right: parent.right
                width: 70
                text: "Отменить"
                color: "yellow"
                font.underline: true
                onClick: page.btnClicked("cleanQueue")
            }
        }

        Rectangle {
            id: clearBar
            width: parent.width
            height: 30 * Lib.scaleRatio
            color: "whitesmoke"

            Rectangle {
                id: clearButton
                objectName: "clearButton"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(100, clearRow.width + 10)
                height: parent.height - 6
                radius: 3
                color: clearArea.pressed ? "#D0D0D0" : (clearArea.containsMouse ? "#E6E6E6" : "#F5F5F5")
                border.color: "#C6C6C6"

                Row {
                    id: clearRow
                    anchors.centerIn: parent
                    spacing: 2
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        source: "qrc:/qml/assets/x-mark-10.png"
                    }
                    StyledText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: " Очистить"
                    }
                }
                MouseArea {
                    id: clearArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: page.btnClicked("cleanAll")
                }
            }
        }
    }
}
