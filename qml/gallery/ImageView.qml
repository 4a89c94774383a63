import QtQuick 2.12
import QtQuick.Controls 2.12
import "../common"

// The picture viewer of the gallery page: one picture, fitted or 1:1 and
// pannable, with its buttons, or the picture chosen for upload with the
// comment panel (add mode).
Rectangle {
    id: viewer
    objectName: "imageView"

    property url source
    property string name: ""
    property bool main: false
    property int idDev: 0
    property bool isAddMode: false
    property bool fitImage: true
    property bool isPreview: true
    // The server's id of the picture shown; 0 in add mode.
    property int idMedia: 0
    // Given by the page.
    property bool readOnly: true
    property int rowCount: 0

    readonly property bool viewMode: !isAddMode && fitImage
    readonly property alias picture: image
    property bool expanding: false

    // The buttons keep clear of one another however small the viewer is (the
    // information card's gallery is low): the arrows sit at mid-height
    // between the corner buttons where a column of three fits, else in the
    // bottom row beside them; a low viewer narrows the margins.
    readonly property int buttonHeight: 32
    readonly property int buttonGap: 4
    readonly property int buttonMargin: height < 2 * buttonHeight + buttonGap + 2 * 10 ? buttonGap : 10
    readonly property bool arrowsInBottomRow: height < 3 * buttonHeight + 2 * buttonGap + 2 * buttonMargin
    // The picture's name stays above a bottom row of buttons.
    readonly property int descriptionMargin: arrowsInBottomRow ? buttonMargin + buttonHeight + buttonGap : 20

    signal saveClicked()
    signal previousClicked()
    signal nextClicked()
    signal mainClicked()
    signal uploadClicked(url source, string comment)

    color: "white"
    border.width: 1
    border.color: "gray"
    state: "collapsed"
    clip: true

    function rescale() {
        if (state !== "expanded")
            return
        var w = Math.max(1, flick.width)
        var h = Math.max(1, flick.height)
        if (!isPreview && !fitImage) {
            // The picture at its own size; panned when larger than the viewer.
            image.sourceSize = undefined
            if (image.implicitWidth > w || image.implicitHeight > h) {
                image.fitted = false
                return
            }
        }
        image.sourceSize = Qt.size(w, h)
        image.fitted = true
    }

    function collapse() {
        isAddMode = false
        state = "collapsed"
    }

    onSourceChanged: if (state === "expanded" && !expanding) rescale()
    onFitImageChanged: {
        rescale()
        if (!fitImage) {
            flick.contentX = Math.max(0, (flick.contentWidth - flick.width) / 2)
            flick.contentY = Math.max(0, (flick.contentHeight - flick.height) / 2)
        }
    }

    property alias rescaleTimer: timer
    Timer {
        id: timer
        interval: 100
        onTriggered: viewer.rescale()
    }

    states: [
        State {
            name: "expanded"
            PropertyChanges {
                target: viewer
                x: 5
                y: 5
                width: viewer.parent.width - 10
                height: viewer.parent.height - 10
                opacity: 1
            }
        },
        State {
            name: "collapsed"
            PropertyChanges {
                target: viewer
                x: 0
                y: 0
                width: 0
                height: 0
                opacity: 0
            }
        }
    ]
    transitions: [
        Transition {
            to: "expanded"
            SequentialAnimation {
                ScriptAction { script: viewer.expanding = true }
                NumberAnimation { properties: "x,y,width,height,opacity"; duration: 300; easing.type: Easing.OutQuart }
                ScriptAction { script: { viewer.expanding = false; viewer.rescale() } }
            }
        },
        Transition {
            to: "collapsed"
            NumberAnimation { properties: "x,y,width,height,opacity"; duration: 300; easing.type: Easing.OutQuart }
        }
    ]

    MouseArea {
        anchors.fill: parent
        enabled: viewer.fitImage
        onClicked: viewer.collapse()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: viewer.fitImage ? 2 : 1
        clip: true
        interactive: !image.fitted
        contentWidth: image.fitted ? width : image.implicitWidth
        contentHeight: image.fitted ? height : image.implicitHeight
        Image {
            id: image
            objectName: "viewerImage"
            property bool fitted: true
            width: fitted ? flick.width : implicitWidth
            height: fitted ? flick.height : implicitHeight
            fillMode: Image.PreserveAspectFit
            // Read no larger than a screen needs, whatever the file holds.
            sourceSize: Qt.size(4096, 4096)
            source: viewer.source
            cache: false
        }
    }

    ImageViewButton {
        id: fitButton
        objectName: "fitButton"
        x: viewer.width - viewer.buttonMargin - width
        y: viewer.height - viewer.buttonMargin - height
        source: viewer.fitImage ? "qrc:/qml/assets/gallery/fullscreen-enter-24.png"
                                : "qrc:/qml/assets/gallery/fullscreen-exit-24.png"
        onClicked: viewer.fitImage = !viewer.fitImage
    }
    ImageViewButton {
        objectName: "saveButton"
        visible: viewer.viewMode
        x: viewer.width - viewer.buttonMargin - width
        y: viewer.buttonMargin
        source: "qrc:/qml/assets/data-transfer-download-20.png"
        onClicked: viewer.saveClicked()
    }
    ImageViewButton {
        objectName: "previousButton"
        visible: viewer.viewMode && viewer.rowCount > 1
        x: viewer.buttonMargin
        y: viewer.arrowsInBottomRow ? viewer.height - viewer.buttonMargin - height : (viewer.height - height) / 2
        source: "qrc:/qml/assets/gallery/arrow-24-24.png"
        rotation: 180
        onClicked: viewer.previousClicked()
    }
    ImageViewButton {
        objectName: "nextButton"
        visible: viewer.viewMode && viewer.rowCount > 1
        x: viewer.arrowsInBottomRow ? fitButton.x - viewer.buttonGap - width
                                    : viewer.width - viewer.buttonMargin - width
        y: viewer.arrowsInBottomRow ? viewer.height - viewer.buttonMargin - height : (viewer.height - height) / 2
        source: "qrc:/qml/assets/gallery/arrow-24-24.png"
        onClicked: viewer.nextClicked()
    }
    ImageViewButton {
        objectName: "mainButton"
        visible: viewer.viewMode && !viewer.readOnly && viewer.state !== "collapsed"
        x: (viewer.width - width) / 2
        y: viewer.buttonMargin
        caption: viewer.main ? "Главное фото" : "Выбрать главным фото"
        plateColor: viewer.main ? "mediumseagreen" : "gray"
        captionColor: "white"
        onClicked: viewer.mainClicked()
    }

    Rectangle {
        objectName: "description"
        visible: viewer.viewMode && viewer.name !== ""
        height: 20
        width: descriptionText.width + 20
        radius: 5
        color: "black"
        opacity: 0.5
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: viewer.descriptionMargin
    }
    StyledText {
        id: descriptionText
        visible: viewer.viewMode && viewer.name !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: viewer.descriptionMargin + (20 - height) / 2
        text: viewer.name
        font.bold: true
        color: "white"
    }

    Item {
        objectName: "addPanel"
        visible: viewer.isAddMode
        height: 60
        width: viewer.width - viewer.width / 20
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        Rectangle {
            anchors.fill: parent
            color: "black"
            opacity: 0.7
            radius: 3
        }
        TextField {
            id: comment
            objectName: "commentField"
            anchors.left: parent.left
            anchors.right: uploadButton.left
            anchors.margins: 10
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: "Комментарий"
            font.bold: true
            selectByMouse: true
        }
        ImageViewButton {
            id: uploadButton
            objectName: "uploadButton"
            anchors.right: cancelButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            caption: "Загрузить"
            onClicked: {
                var text = comment.text
                viewer.collapse()
                viewer.uploadClicked(viewer.source, text)
                comment.text = ""
            }
        }
        ImageViewButton {
            id: cancelButton
            objectName: "cancelButton"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            caption: "Отменить"
            onClicked: {
                comment.text = ""
                viewer.collapse()
            }
        }
    }
}
