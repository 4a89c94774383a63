import QtQuick 2.12
import "../common"
import "../lib.js" as Lib

// One report job: its period, name and target, progress or outcome, and the
// remove button.
Item {
    id: reportRow
    property int status: Number(jsonObject.status)

    function periodText(seconds) {
        return Lib.formatTime(Lib.toTime(Number(seconds)), "dd MMM hh:mm");
    }

    Column {
        id: period
        anchors.left: parent.left
        anchors.leftMargin: 5
        anchors.verticalCenter: parent.verticalCenter
        width: 80
        StyledText {
            objectName: "timeStartText"
            color: brandColorA
            text: reportRow.periodText(jsonObject.timeStart)
        }
        StyledText {
            objectName: "timeEndText"
            color: brandColorA
            text: reportRow.periodText(jsonObject.timeEnd)
        }
    }

    Column {
        anchors.left: period.right
        anchors.leftMargin: 5
        anchors.right: statusArea.left
        anchors.rightMargin: 5
        anchors.verticalCenter: parent.verticalCenter
        // The name, and the format the job writes its report in: the same
        // report may stand here once per format.
        Item {
            width: parent.width
            height: nameText.height
            StyledText {
                id: nameText
                objectName: "nameText"
                anchors.left: parent.left
                anchors.right: formatText.left
                anchors.rightMargin: formatText.text.length > 0 ? 6 : 0
                elide: Text.ElideRight
                font.bold: true
                text: jsonObject.name
            }
            StyledText {
                id: formatText
                objectName: "formatText"
                anchors.right: parent.right
                color: "gray"
                text: jsonObject.format === undefined ? "" : jsonObject.format
            }
        }
        StyledText {
            objectName: "targetText"
            width: parent.width
            elide: Text.ElideRight
            text: jsonObject.targetName
        }
    }

    // The status area is as wide as its widest text, so that no state of
    // any row is cut and the column lines up from row to row.
    FontMetrics {
        id: statusMetrics
        font: statusText.font
    }

    Item {
        id: statusArea
        objectName: "statusArea"
        anchors.right: removeButton.left
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(55, Math.ceil(Math.max(statusMetrics.advanceWidth("В очереди"),
                                               statusMetrics.advanceWidth("Нет данных"),
                                               statusMetrics.advanceWidth("Запуск.."),
                                               statusMetrics.advanceWidth("Открыть") + 5)) + 4)
        height: 20

        StyledText {
            id: statusText
            objectName: "statusText"
            anchors.verticalCenter: parent.verticalCenter
            // A job is at 0 only from its append until its run starts: the
            // row's first state, "В очереди", is right for it.
            visible: reportRow.status === 0 || reportRow.status === -1 || reportRow.status === 101
            color: reportRow.status === -1 ? brandColorB : (reportRow.status === 101 ? "gray" : "forestgreen")
            text: reportRow.status === -1 ? "Нет данных" : (reportRow.status === 101 ? "Запуск.." : "В очереди")
        }
        HyperLink {
            objectName: "openLink"
            anchors.fill: parent
            visible: reportRow.status === 100
            text: "Открыть"
            color: "darkGreen"
            font.underline: true
            onClick: reportsViewModel.leftClick(index, "open")
        }
        Rectangle {
            objectName: "progressBar"
            property int value: Math.max(0, Math.min(100, reportRow.status))
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 16
            // Every status but the four named ones is progress, as the journal
            // shows it; one out of 0..100 fills the bar or leaves it empty.
            visible: reportRow.status !== 0 && reportRow.status !== -1 && reportRow.status !== 100
                     && reportRow.status !== 101
            color: "#E6E6E6"
            border.color: "#C6C6C6"
            Rectangle {
                x: 1
                y: 1
                height: parent.height - 2
                width: (parent.width - 2) * parent.value / 100
                color: "#4CAF50"
            }
        }
    }

    PushButton {
        id: removeButton
        objectName: "removeButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        icon: "qrc:/qml/assets/x-mark-10.png"
        type: "remove"
    }

    Rectangle {
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        height: 1
        color: "#C6C6C6"
    }
}
