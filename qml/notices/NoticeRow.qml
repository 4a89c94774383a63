import QtQuick 2.12
import "../common" as Common
import "../lib.js" as Lib

// One notice: the sender badge, the title, the close button, the message
// with its event icon and the map link, then the "Новое" mark, the time and
// the channel. Every text from the server is shown as plain text.
Item {
    id: noticeRow
    objectName: "noticeRow"

    // The row's fields, as the list model's roles give them.
    property string title
    property string message
    property string channel
    property int type: 0
    property real time: 0
    property string senderName
    property string idEvent
    property bool hasSender: false
    property bool hasPosition: false
    property bool important: false
    property bool isNew: false
    readonly property real messageHeight: messageText.height + 3

    // code: 0 close, 1 title.
    signal buttonClicked(int code)
    signal mapClicked()

    clip: true

    function levelColor(type) {
        switch (Number(type)) {
        case 1: return "mediumseagreen";
        case 2: return "orange";
        case 3: return "firebrick";
        default: return "steelblue";
        }
    }

    function eventIcon(idEvent) {
        switch (String(idEvent)) {
        case "500":
        case "501": return "qrc:/qml/assets/compass-3-12.png";
        case "505": return "qrc:/qml/assets/speed-12.png";
        case "906": return "qrc:/qml/assets/arrow-fill-12.png";
        case "908": return "qrc:/qml/assets/arrow-drain-12.png";
        default: return "";
        }
    }

    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: 5
        radius: 3
        border.width: 1
        border.color: "lightgray"
        color: noticeRow.important ? "lemonchiffon" : "white"
        clip: true

        Column {
            anchors.fill: parent
            anchors.margins: 1

            Item {
                id: header
                width: parent.width
                height: 20 * Lib.scaleRatio

                Rectangle {
                    id: senderBadge
                    objectName: "senderBadge"
                    visible: noticeRow.hasSender
                    x: 3
                    anchors.verticalCenter: parent.verticalCenter
                    height: 14
                    width: visible ? senderName.width + 8 : 0
                    radius: 3
                    color: noticeRow.levelColor(noticeRow.type)
                    Common.StyledText {
                        id: senderName
                        anchors.centerIn: parent
                        color: "white"
                        text: noticeRow.senderName
                    }
                }
                Common.HyperLink {
                    objectName: "noticeTitle"
                    anchors.left: senderBadge.right
                    anchors.right: closeButton.left
                    color: brandColorA
                    font.bold: true
                    text: noticeRow.title
                    onClick: noticeRow.buttonClicked(1)
                }
                Item {
                    id: closeButton
                    objectName: "noticeClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    opacity: closeArea.containsMouse ? 1.0 : 0.5
                    Image {
                        anchors.centerIn: parent
                        source: "qrc:/qml/assets/x-mark-10.png"
                    }
                    MouseArea {
                        id: closeArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: noticeRow.buttonClicked(0)
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: "lightgray"
            }

            Item {
                width: parent.width
                height: noticeRow.messageHeight

                Image {
                    id: eventImage
                    objectName: "noticeIcon"
                    x: 3
                    y: 3
                    width: source != "" ? 12 : 0
                    height: 12
                    source: noticeRow.eventIcon(noticeRow.idEvent)
                }
                Common.StyledText {
                    id: messageText
                    objectName: "noticeMessage"
                    anchors.left: eventImage.right
                    anchors.leftMargin: 3
                    anchors.right: mapLink.left
                    y: 2
                    wrapMode: Text.WordWrap
                    text: noticeRow.message
                }
                Common.StyledText {
                    id: mapLink
                    objectName: "noticeMapLink"
                    visible: noticeRow.hasPosition
                    anchors.right: parent.right
                    anchors.rightMargin: 3
                    width: visible ? implicitWidth : 0
                    height: 20 * Lib.scaleRatio
                    horizontalAlignment: Text.AlignRight
                    color: "mediumseagreen"
                    font.underline: true
                    text: "на карте"
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: noticeRow.mapClicked()
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: "lightgray"
            }

            Item {
                width: parent.width
                height: 20 * Lib.scaleRatio

                Rectangle {
                    id: newBadge
                    objectName: "noticeNew"
                    visible: noticeRow.isNew
                    x: 3
                    anchors.verticalCenter: parent.verticalCenter
                    height: 14
                    width: visible ? newText.width + 8 : 0
                    radius: 3
                    color: "dodgerblue"
                    Common.StyledText {
                        id: newText
                        anchors.centerIn: parent
                        color: "white"
                        text: "Новое"
                    }
                }
                Common.StyledText {
                    objectName: "noticeTime"
                    anchors.left: newBadge.right
                    anchors.leftMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    color: "#757575"
                    text: Lib.formatTime(Lib.toTime(noticeRow.time), "hh:mm dd MMM yyyy") + " "
                }
                Common.StyledText {
                    objectName: "noticeChannel"
                    anchors.right: parent.right
                    anchors.rightMargin: 3
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignRight
                    color: "lightsteelblue"
                    text: "#" + noticeRow.channel
                }
            }
        }
    }
}
