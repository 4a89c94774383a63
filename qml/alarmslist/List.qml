import QtQuick 2.15
import QtQuick.Controls 2.12
import "../common" as Common
import "../lib.js" as Lib

// The guard console's alarm rows from the proxy model "alarmModel": a header
// and one row per alarm. Buttons, row clicks and guard links become calls on
// the model, which the alarms manager listens to. Whatever the dock's height,
// every row is reached: a scroll bar beside the rows while they do not all
// fit, the wheel, dragging, and the keys (arrows, Page Up/Down, Home, End)
// once the list has the focus, which a click on it gives.
Item {
    id: listRoot
    focus: true

    Component.onCompleted: Lib.setCustomTimeZoneOffset(customTimeZoneOffset)

    // The actions column: two buttons (picture, then text) as wide as the longest text, at least 115 each.
    TextMetrics {
        id: longestAction
        font.pointSize: fontSizeNormal
        text: "Разблокировать"
    }
    // The header and the first two rows as they are drawn now: the dock shows at least that much.
    property real twoRowsHeight: 20 + 2 * 60
    function measureRows() {
        var height = header.height;
        for (var i = 0; i < 2; ++i) {
            var row = list.itemAtIndex(i);
            height += row ? row.height : 60;
        }
        twoRowsHeight = height;
    }

    readonly property real actionsWidth: 5 + 2 * Math.max(115, Math.ceil(20 + longestAction.advanceWidth + 8))

    // A button of a row: the row becomes current, then the manager gets the type.
    function onBtnClicked(type, row) {
        list.forceActiveFocus();
        list.currentIndex = row;
        alarmModel.onRowClicked(row, 0, type);
    }

    // The keys move the current row as a click would, and the view follows.
    function selectRow(row) {
        if (list.count === 0)
            return;
        row = Math.max(0, Math.min(list.count - 1, row));
        list.currentIndex = row;
        showCurrentRow();
        alarmModel.onRowClicked(row, 0);
    }
    // The manager brings a row into view (the newest alarm): it becomes the
    // view's current row, kept whole in sight as the rows settle.
    function showRow(row) {
        if (row < 0 || row >= list.count)
            return;
        list.currentIndex = row;
        showCurrentRow();
    }
    // The operator scrolls the list: a new alarm waits a moment before it
    // takes the view away.
    signal operatorScrolled()

    // Rows are made as they come into view, 60 high at first, and then grow
    // with their texts, which moves the rows below them: for a moment the
    // view keeps the current row whole in sight as they settle, unless the
    // operator scrolls meanwhile.
    function showCurrentRow() {
        list.keepCurrentInView = true;
        settleTimer.restart();
        list.positionViewAtIndex(list.currentIndex, ListView.Contain);
    }
    Timer {
        id: settleTimer
        interval: 500
        onTriggered: list.keepCurrentInView = false
    }
    Connections {
        target: list.keepCurrentInView ? list.currentItem : null
        function onYChanged() { list.positionViewAtIndex(list.currentIndex, ListView.Contain); }
        function onHeightChanged() { list.positionViewAtIndex(list.currentIndex, ListView.Contain); }
    }
    // The rows that fit into the view, at least one.
    function rowsPerPage() {
        var item = list.currentItem;
        return Math.max(1, Math.floor(list.height / (item && item.height > 0 ? item.height : 60)));
    }

    // A guard's name: row is the guard's place in the row's guard list.
    function onLeftClicked(row, payload) {
        console.log("left " + row + " " + payload.guardIdDev);
        alarmModel.leftClick(row, JSON.stringify(payload));
    }

    Column {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: header
            width: parent.width
            height: 20
            color: "goldenrod"
            border.color: "#C6C6C6"

            Row {
                id: titles
                // Above the rows, beside the scroll bar.
                width: list.width
                height: parent.height
                spacing: 0
                property real share: (width - listRoot.actionsWidth - 4) / 3
                Common.StyledText { width: titles.share; height: 20; text: "Объект"; font.bold: true; color: "white"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                Rectangle { width: 1; height: 20; color: "white" }
                Common.StyledText { width: titles.share; height: 20; text: "Тревога"; font.bold: true; color: "white"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                Rectangle { width: 1; height: 20; color: "white" }
                Rectangle { width: 1; height: 20; color: "white" }
                Common.StyledText { width: titles.share; height: 20; text: "Ближайшие ГБР"; font.bold: true; color: "white"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                Common.StyledText { width: listRoot.actionsWidth; height: 20; text: "Действия"; font.bold: true; color: "white"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                Rectangle { width: 1; height: 20; color: "white" }
            }
        }

        Item {
            width: parent.width
            height: parent.height - header.height

            ListView {
                id: list
                objectName: "alarmsListView"
                // The scroll bar's room is kept while it is hidden too: rows
                // narrowed by its coming grow taller, which would decide
                // again whether it comes (a binding loop), and every row
                // would wrap anew each time it came or went.
                width: parent.width - scrollBar.width
                height: parent.height
                model: alarmModel
                clip: true
                focus: true
                boundsBehavior: Flickable.StopAtBounds
                highlightFollowsCurrentItem: false
                highlight: highlightComponent
                delegate: rowDelegate
                ScrollBar.vertical: scrollBar
                property bool keepCurrentInView: false
                onMovementStarted: {
                    keepCurrentInView = false;
                    listRoot.operatorScrolled();
                }

                Keys.onUpPressed: listRoot.selectRow(list.currentIndex - 1)
                Keys.onDownPressed: listRoot.selectRow(list.currentIndex + 1)
                Keys.onPressed: function (event) {
                    if (event.key === Qt.Key_PageUp)
                        listRoot.selectRow(list.currentIndex - listRoot.rowsPerPage());
                    else if (event.key === Qt.Key_PageDown)
                        listRoot.selectRow(list.currentIndex + listRoot.rowsPerPage());
                    else if (event.key === Qt.Key_Home)
                        listRoot.selectRow(0);
                    else if (event.key === Qt.Key_End)
                        listRoot.selectRow(list.count - 1);
                    else
                        return;
                    event.accepted = true;
                }
            }

            ScrollBar {
                id: scrollBar
                objectName: "alarmsScrollBar"
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                width: 12
                policy: list.contentHeight > list.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                visible: policy === ScrollBar.AlwaysOn
                minimumSize: 0.1
                onPressedChanged: {
                    if (!pressed)
                        return;
                    list.keepCurrentInView = false;
                    listRoot.operatorScrolled();
                }
                background: Rectangle { color: "#EDEDED" }
                contentItem: Rectangle {
                    implicitWidth: 8
                    radius: 4
                    color: scrollBar.pressed ? "#7A7A7A" : (scrollBar.hovered ? "#959595" : "#B0B0B0")
                }
            }
        }
    }

    Component {
        id: highlightComponent
        Rectangle {
            z: 10
            color: "#ADADAD"
            opacity: 0.3
            width: list.currentItem ? list.currentItem.width - 1 : 0
            height: list.currentItem ? list.currentItem.height - 1 : 0
            y: list.currentItem ? list.currentItem.y : 0
            Behavior on y { SpringAnimation { spring: 2; damping: 0.3; velocity: 0 } }
        }
    }

    Connections {
        target: alarmModel
        function onRowIndexChanged() {
            list.currentIndex = alarmModel.index;
            listRoot.showCurrentRow();
        }
    }

    Component {
        id: rowDelegate
        Item {
            id: delegateRoot
            objectName: "alarmDelegate"
            property var content: null
            width: list.width
            height: 60
            onHeightChanged: listRoot.measureRows()

            function onRowClicked(modifiers) {
                list.forceActiveFocus();
                list.currentIndex = index;
                alarmModel.onRowClicked(index, modifiers);
            }

            MouseArea {
                anchors.fill: parent
                z: -1
                onClicked: delegateRoot.onRowClicked(mouse.modifiers)
            }

            // A removed row slides out to the right before the rows below move up.
            ListView.onRemove: SequentialAnimation {
                PropertyAction { target: delegateRoot; property: "ListView.delayRemove"; value: true }
                NumberAnimation { target: delegateRoot; property: "x"; to: 1000; duration: 350; easing.type: Easing.InCubic }
                PropertyAction { target: delegateRoot; property: "ListView.delayRemove"; value: false }
            }

            Component.onCompleted: {
                var document = Qt.createComponent("AlarmRow.qml");
                if (document.status === Component.Ready)
                    content = document.createObject(delegateRoot);
                else
                    console.warn("[AlarmsList] row document:", document.errorString());
            }
        }
    }
}
