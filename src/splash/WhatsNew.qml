import QtQuick 2.12

Rectangle {
    id: root
    width: 320
    height: 480
    color: "#303030"

    signal onBtnCloseClicked()

    ListModel {
        id: pagesModel
    }

    Component.onCompleted: {
        for (var i = 0; i < pagesList.length; ++i)
            pagesModel.append({ "picture": "qrc:/whatsnew/" + pagesList[i] + ".png" })
    }

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.right: btnClose.left
        height: 30
        color: brandColorA
        border.color: "white"

        Text {
            anchors.centerIn: parent
            color: "white"
            text: "Что нового в " + brandName + " ?"
            font.pointSize: fontSizeNormal + 4
        }
    }

    Image {
        id: btnClose
        objectName: "btnClose"
        width: 30
        height: 30
        anchors.top: parent.top
        anchors.right: parent.right
        source: "qrc:/whatsnew/x-mark.png"

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: containsMouse ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: root.onBtnCloseClicked()
        }
    }

    ListView {
        id: pages
        objectName: "pagesView"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        flickDeceleration: 20
        cacheBuffer: 20
        clip: true
        model: pagesModel

        delegate: Image {
            width: pages.width
            height: pages.height
            source: picture
            fillMode: Image.PreserveAspectFit
        }
    }

    Timer {
        id: slideTimer
        objectName: "slideTimer"
        interval: slideInterval
        repeat: true
        running: true
        onTriggered: {
            if (pages.currentIndex < pages.count - 1)
                pages.incrementCurrentIndex()
            if (pages.currentIndex >= pages.count - 1)
                stop()
        }
    }

    Row {
        id: dots
        objectName: "dots"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 20

        Repeater {
            objectName: "dotsRepeater"
            model: pagesModel

            Item {
                width: 10
                height: 10

                Rectangle {
                    anchors.fill: parent
                    radius: 5
                    color: index === pages.currentIndex ? "royalblue" : "white"
                }

                MouseArea {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    onClicked: {
                        slideTimer.stop()
                        pages.currentIndex = index
                    }
                }
            }
        }
    }

    Image {
        objectName: "arrowLeft"
        width: 30
        height: 30
        anchors.left: parent.left
        anchors.verticalCenter: pages.verticalCenter
        source: "qrc:/whatsnew/arrow.png"
        rotation: 180

        MouseArea {
            anchors.fill: parent
            onClicked: {
                slideTimer.stop()
                if (pages.currentIndex > 0)
                    pages.decrementCurrentIndex()
            }
        }
    }

    Image {
        objectName: "arrowRight"
        width: 30
        height: 30
        anchors.right: parent.right
        anchors.verticalCenter: pages.verticalCenter
        source: "qrc:/whatsnew/arrow.png"

        MouseArea {
            anchors.fill: parent
            onClicked: {
                slideTimer.stop()
                if (pages.currentIndex < pages.count - 1)
                    pages.incrementCurrentIndex()
            }
        }
    }
}
