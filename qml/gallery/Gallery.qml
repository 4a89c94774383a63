import QtQuick 2.12
import QtQuick.Dialogs 1.3
import "../common"

// The media gallery page: the previews of the current object in a grid, a
// viewer for one picture and, unless read-only, the controls to add and
// delete pictures and to choose the object's main photo. The model is the
// context property galleryModel.
Rectangle {
    id: page
    objectName: "galleryPage"
    color: "white"

    property bool readOnly: true
    property alias currentIndex: grid.currentIndex
    readonly property alias viewer: viewer
    readonly property bool controlsShown: controls.visible
    readonly property bool emptyShown: emptyIndicator.shown

    signal addMedia(string filename, string comment)
    signal getMedia(int idMedia)
    signal delMedia(int idMedia)
    signal saveMedia(int idMedia)
    signal setMainMedia(int idDev, int idMedia)

    states: [
        State { name: "delete" }
    ]

    function reset() {
        page.state = ""
        viewer.state = "collapsed"
        viewer.isAddMode = false
    }

    function onReadOnlyChanged(enabled) {
        readOnly = enabled
        reset()
    }

    function onDataUpdated(data) {
        if (data.id !== undefined && viewer.idMedia === data.id && data.path) {
            viewer.isPreview = false
            viewer.source = galleryModel.fileUrl(data.path)
        }
    }

    function setCurrentIndex(index) {
        if (index < 0 || index >= galleryModel.rowCount)
            return
        currentIndex = index
        var data = galleryModel.get(index)
        viewer.idMedia = data.id
        viewer.source = ""
        viewer.fitImage = true
        var path
        if (data.path) {
            path = data.path
            viewer.isPreview = false
        } else {
            viewer.isPreview = true
            path = data.previewPath
            if (page.state === "")
                page.getMedia(data.id)
        }
        viewer.idDev = data.idLink
        viewer.main = data.main
        viewer.name = galleryModel.data(galleryModel.index(index, 0))
        viewer.source = galleryModel.fileUrl(path)
    }

    function onBtnClicked(type, idDev, idx) {
        var data = galleryModel.get(idx)
        var id = data.id !== undefined ? data.id : 0
        if (type === "del")
            page.delMedia(id)
        else if (type === "setMain")
            page.setMainMedia(idDev, id)
    }

    // Shows the chosen file in the viewer with the comment panel.
    function startAdd(fileUrl) {
        viewer.idMedia = 0
        viewer.source = fileUrl
        viewer.isAddMode = true
        viewer.state = "expanded"
    }

    onWidthChanged: viewer.rescaleTimer.restart()
    onHeightChanged: viewer.rescaleTimer.restart()

    Connections {
        target: galleryModel
        function onModelReset() { page.reset() }
    }

    GridView {
        id: grid
        objectName: "galleryGrid"
        anchors.fill: parent
        cellWidth: 105
        cellHeight: 80
        focus: true
        clip: true
        model: galleryModel
        delegate: ImageDelegate {
            deleteMode: page.state === "delete"
            onCellClicked: {
                page.setCurrentIndex(index)
                if (page.state === "delete")
                    deleteDialog.open()
                else
                    viewer.state = viewer.state === "expanded" ? "collapsed" : "expanded"
            }
        }
        // Below the cells: a click beside them leaves the delete state.
        MouseArea {
            z: -1
            width: grid.width
            height: Math.max(grid.height, grid.contentHeight)
            onClicked: if (page.state === "delete") page.state = ""
        }
    }

    Item {
        id: emptyIndicator
        objectName: "emptyIndicator"
        readonly property bool shown: galleryModel.rowCount === 0 && page.readOnly
        anchors.fill: parent
        opacity: shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 500 } }
        Image {
            anchors.centerIn: parent
            source: "qrc:/qml/assets/gallery/image-48.png"
        }
        StyledText {
            objectName: "emptyText"
            width: 130
            height: 20
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 15
            horizontalAlignment: Text.AlignHCenter
            text: "Нет изображений"
        }
    }

    Rectangle {
        id: controls
        objectName: "controls"
        visible: !page.readOnly && viewer.state !== "expanded"
        width: 60
        height: 30
        radius: 3
        color: Qt.rgba(0.83, 0.83, 0.83, 0.7)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        Row {
            anchors.centerIn: parent
            spacing: 12
            Image {
                objectName: "addButton"
                source: "qrc:/qml/assets/add-16.png"
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    onClicked: {
                        page.state = ""
                        fileDialog.open()
                    }
                }
            }
            Image {
                objectName: "deleteButton"
                source: "qrc:/qml/assets/trash-5-16.png"
                opacity: page.state === "" ? 0.8 : 1.0
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    onClicked: page.state = page.state === "" ? "delete" : ""
                }
            }
        }
    }

    // Under the open viewer, across the whole page: its margin shows no
    // edge of the previews behind it, and a click there opens none of them.
    Rectangle {
        id: viewerBackdrop
        objectName: "viewerBackdrop"
        anchors.fill: parent
        color: "white"
        opacity: viewer.opacity
        visible: opacity > 0
        MouseArea {
            anchors.fill: parent
        }
    }

    ImageView {
        id: viewer
        readOnly: page.readOnly
        rowCount: galleryModel.rowCount
        onSaveClicked: page.saveMedia(viewer.idMedia)
        onPreviousClicked: page.setCurrentIndex(page.currentIndex > 0 ? page.currentIndex - 1 : galleryModel.rowCount - 1)
        onNextClicked: page.setCurrentIndex(page.currentIndex < galleryModel.rowCount - 1 ? page.currentIndex + 1 : 0)
        onMainClicked: {
            page.onBtnClicked("setMain", viewer.idDev, viewer.main ? -1 : page.currentIndex)
            page.reset()
        }
        onUploadClicked: page.addMedia(source, comment)
    }

    FileDialog {
        id: fileDialog
        title: "Выберите изображение"
        folder: shortcuts.home
        nameFilters: ["Изображение (*.png *.jpg)"]
        selectMultiple: false
        onAccepted: page.startAdd(fileDialog.fileUrl)
        onRejected: viewer.isAddMode = false
    }

    MessageDialog {
        id: deleteDialog
        title: "Предупреждение"
        text: "Удалить изображение?"
        standardButtons: StandardButton.Ok | StandardButton.Cancel
        modality: Qt.ApplicationModal
        onAccepted: page.onBtnClicked("del", 0, page.currentIndex)
    }
}
