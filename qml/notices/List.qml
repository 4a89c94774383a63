import QtQuick 2.15
import QtQuick.Controls 2.12
import "../common" as Common
import "../lib.js" as Lib

// The notices of the proxy model "myModel", newest on top, with the filter
// bar of the context object "parentWidget" (the notices dock) below them.
Item {
    id: listRoot
    objectName: "noticesList"

    signal clearAll()
    signal restoreAll()
    // uid: the display uid of the row whose map link was clicked.
    signal showOnMapClicked(var uid)

    // Set by the dock: rows are hidden by a filter or the search, so an empty
    // view found nothing rather than having nothing to show.
    property bool filtering: false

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

        // While the operator reads (the mouse over the list, or the list
        // scrolled down) rows that arrive or leave above do not move the rows
        // in view. A list that stood at its top when the mouse held it there
        // is back at its top, the new rows in view, once the mouse leaves.
        readonly property bool holdRows: listHover.hovered || (contentY > originY + 1 && !heldFromTop)
        property bool heldFromTop: false
        // The notice at the top of the view while a change of the rows is
        // under way (-1 for none), and how far its row stood from the
        // view's top. It is taken before the rows change, from what is on
        // the screen, and used once the view has the change: the model's
        // own signals come before the view has applied them, when the
        // view's items still stand for the rows as they were.
        property int anchorUid: -1
        property real anchorOffset: 0

        function takeAnchor() {
            if (!holdRows || anchorUid >= 0)
                return;
            var item = itemAt(width / 2, contentY + 1);
            if (!item)
                return;
            heldFromTop = heldFromTop || contentY <= originY + 1;
            anchorUid = item.uid;
            anchorOffset = item.y - contentY;
        }
        function keepAnchor() {
            var uid = anchorUid;
            anchorUid = -1;
            if (uid < 0)
                return;
            // The view takes the change now, outside its own layout pass.
            forceLayout();
            var row = myModel.rowOfUid(uid);
            var item = row >= 0 ? itemAtIndex(row) : null;
            // A row that left (closed, withdrawn, filtered out) holds nothing.
            if (!item)
                return;
            // Setting the position stops a flick: only when the row moved.
            if (Math.abs(item.y - contentY - anchorOffset) > 0.5)
                contentY = item.y - anchorOffset;
        }

        HoverHandler {
            id: listHover
            onHoveredChanged: {
                if (hovered || !list.heldFromTop)
                    return;
                list.heldFromTop = false;
                list.positionViewAtBeginning();
            }
        }
        onMovementStarted: heldFromTop = false

        Connections {
            target: myModel
            function onRowsAboutToBeInserted(parent, first, last) {
                list.takeAnchor();
            }
            function onRowsAboutToBeRemoved(parent, first, last) {
                list.takeAnchor();
            }
            function onModelAboutToBeReset() {
                list.anchorUid = -1;
            }
            function onRowsSettled() {
                list.keepAnchor();
            }
        }
        delegate: Item {
            id: entry
            objectName: "noticeEntry"
            readonly property int uid: model.uid
            width: list.width
            // Its height when it is made: a row that changed height after the
            // view placed it would move the rows below it.
            height: 51 * Lib.scaleRatio + noticeRow.messageHeight
            scale: 0
            opacity: 0

            NoticeRow {
                id: noticeRow
                anchors.fill: parent
                title: model.title
                message: model.message
                channel: model.channel
                type: model.type
                time: model.time
                senderName: model.senderName
                idEvent: model.idEvent
                hasSender: model.hasSender
                hasPosition: model.hasPosition
                important: model.important
                isNew: model.isNew
                onButtonClicked: listRoot.rowClicked(index, code)
                onMapClicked: listRoot.showOnMapClicked(model.uid)
            }

            ParallelAnimation {
                running: true
                NumberAnimation { target: entry; property: "scale"; from: 0; to: 1; duration: 550; easing.type: Easing.OutCubic }
                NumberAnimation { target: entry; property: "opacity"; from: 0; to: 1; duration: 550; easing.type: Easing.OutCubic }
            }
        }
    }

    Common.StyledText {
        objectName: "noticesNothingFound"
        anchors.centerIn: list
        visible: list.count === 0
        color: "#757575"
        text: listRoot.filtering ? "Ничего не найдено" : "Уведомлений нет"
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

            // Left out where the dock is narrowed to fit a cramped map, so
            // that the filters and the links beside them never overlap.
            Common.StyledText {
                objectName: "filtersLabel"
                anchors.verticalCenter: parent.verticalCenter
                visible: filterBar.width >= implicitWidth + 4 + levelRow.implicitWidth + linksRow.implicitWidth + 4
                color: brandColorA
                text: "Фильтры:"
            }
            Row {
                id: levelRow
                objectName: "noticesLevelFilters"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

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
                    ToolTip.visible: newArea.containsMouse
                    ToolTip.delay: 500
                    ToolTip.text: "Только новые и важные"
                    MouseArea {
                        id: newArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: parentWidget.filterNewOnly = !parentWidget.filterNewOnly
                    }
                }
                Repeater {
                    model: [{ color: "steelblue", name: "Информация" },
                            { color: "mediumseagreen", name: "Норма" },
                            { color: "orange", name: "Предупреждение" },
                            { color: "firebrick", name: "Авария" }]
                    delegate: NoticesButtonLevelFilter {
                        anchors.verticalCenter: parent.verticalCenter
                        level: index
                        color: modelData.color
                        levelName: modelData.name
                    }
                }
            }
        }

        Row {
            id: linksRow
            objectName: "noticesLinks"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height

            Common.HyperLink {
                objectName: "restoreAllLink"
                width: implicitWidth
                color: brandColorA
                text: "Показать всё"
                linkText.horizontalAlignment: Text.AlignRight
                onClick: listRoot.restoreAll()
            }
            Common.HyperLink {
                objectName: "clearAllLink"
                width: implicitWidth
                color: brandColorA
                text: "Очистить всё"
                linkText.horizontalAlignment: Text.AlignRight
                onClick: listRoot.clearAll()
            }
        }
    }
}
