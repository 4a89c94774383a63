import QtQuick 2.12

// One cell of the gallery grid: the preview of a picture.
Rectangle {
    id: cell
    objectName: "galleryCell"
    // Set by the page: whether the delete marks show.
    property bool deleteMode: false
    signal cellClicked()

    width: 100
    height: 75
    color: "white"
    border.width: 1
    border.color: "lightgray"
    opacity: 0

    Image {
        objectName: "previewImage"
        anchors.fill: parent
        anchors.margins: 2
        fillMode: Image.PreserveAspectFit
        sourceSize.width: cell.width
        sourceSize.height: cell.height
        source: galleryModel.fileUrl(model.previewPath)
    }
    Rectangle {
        objectName: "deleteMark"
        visible: cell.deleteMode
        width: 24
        height: 24
        radius: 4
        color: "lightgray"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 5
        Image {
            anchors.centerIn: parent
            source: "qrc:/qml/assets/x-mark-12.png"
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: cell.cellClicked()
    }
    NumberAnimation on opacity {
        from: 0
        to: 1
        duration: 300
    }
}
