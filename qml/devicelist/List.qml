import QtQuick 2.12
import QtQuick.Controls 2.12
import "../common" as Common
import "../lib.js" as Lib

// The object tree of the devices tab, drawn from the proxy model "myModel".
Item {
    id: listRoot

    signal keyPressed(int key)
    signal deviceHovered(var idDev, var mouseX, var mouseY, string text)

    focus: true

    function onBtnClicked(type, row) {
        myModel.leftClick(row, type);
    }

    // The whole name of the text item given (a row's name that ends in "…")
    // under it; null closes the tip.
    function showNameTip(textItem) {
        if (!textItem) {
            nameTip.visible = false;
            return;
        }
        nameTip.parent = textItem;
        nameTip.text = textItem.text;
        nameTip.y = textItem.height;
        nameTip.visible = true;
    }

    function moveTo(row) {
        list.currentIndex = row;
        myModel.onRowClicked(row, 0);
        list.positionViewAtIndex(row, ListView.Contain);
    }

    FontMetrics {
        id: scaleMetrics
        font.family: "Arial"
        font.pointSize: 10
        Component.onCompleted: Lib.scaleRatio = Qt.platform.os === "windows" ? scaleMetrics.xHeight / 3 : 1
    }

    Component.onCompleted: Lib.setCustomTimeZoneOffset(customTimeZoneOffset)

    Keys.onPressed: {
        var last = list.count - 1;
        var current = list.currentIndex;
        switch (event.key) {
        case Qt.Key_PageUp:
            if (current > 0)
                moveTo(Math.max(0, current - 4));
            break;
        case Qt.Key_PageDown:
            if (current < last)
                moveTo(Math.min(last, current + 4));
            break;
        case Qt.Key_Up:
            if (current > 0)
                moveTo(current - 1);
            break;
        case Qt.Key_Down:
            if (current < last)
                moveTo(current + 1);
            break;
        case Qt.Key_Right:
            myModel.expand();
            break;
        case Qt.Key_Left:
            myModel.collapse();
            break;
        default:
            keyPressed(event.key);
            return;
        }
        event.accepted = true;
    }

    ListView {
        id: list
        objectName: "devicesListView"
        anchors.fill: parent
        model: myModel
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        highlightFollowsCurrentItem: false
        highlight: highlightComponent
        delegate: rowDelegate

        onContentYChanged: myModel.contentY = contentY
    }

    // One tip for every row; the name is shown as plain text, wrapped to the
    // width of the list.
    ToolTip {
        id: nameTip
        objectName: "nameTip"
        x: 0
        delay: 500
        width: Math.min(implicitWidth, listRoot.width - 2 * margins)
        contentItem: Common.StyledText {
            text: nameTip.text
            wrapMode: Text.Wrap
        }
    }

    Component {
        id: highlightComponent
        Rectangle {
            z: 10
            color: "#ADADAD"
            opacity: 0.3
            width: list.currentItem ? list.currentItem.width : 0
            height: list.currentItem ? list.currentItem.height - 1 : 0
            y: list.currentItem ? list.currentItem.y : 0
            Behavior on y { SpringAnimation { spring: 15; damping: 0.8; velocity: 0 } }
        }
    }

    Connections {
        target: myModel
        function onRowIndexChanged() {
            // The view takes the model's row changes at its next layout, and
            // moves its current row with them then: taken now, the current
            // row compared is the one those changes leave.
            list.forceLayout();
            if (myModel.index === list.currentIndex)
                return;
            list.highlight = null;
            list.currentIndex = myModel.index;
            list.highlight = highlightComponent;
        }
        function onContentYChanged() {
            list.contentY = myModel.contentY;
        }
    }

    Component {
        id: rowDelegate
        Item {
            id: row
            // The row's document, made in the background (a Loader that
            // incubates it in time slices): a search that shows other rows
            // does not make all of them in one stretch of the window thread.
            readonly property var content: document.status === Loader.Ready ? document.item : null
            width: list.width
            height: content ? content.rowHeight : 2 * Lib.subRowHeight

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: {
                    list.currentIndex = index;
                    if (mouse.button === Qt.RightButton)
                        myModel.onRowRightClicked(index, mouse.modifiers);
                    else
                        myModel.onRowClicked(index, mouse.modifiers);
                }
            }

            Loader {
                id: document
                anchors.fill: parent
                asynchronous: true
                // A document being made is in the scene before its bindings
                // are: no frame draws it half made.
                visible: status === Loader.Ready
                source: Number(tag) <= 0 ? "GroupRow.qml" : "DeviceRow.qml"
                onStatusChanged: {
                    if (status === Loader.Error)
                        console.warn("[DevicesList] row document:", source);
                }
            }
        }
    }
}
