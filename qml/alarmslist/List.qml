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
//
// A press takes only what stood under it: each row, guard link and the sign
// of waiting alarms tells "pressSettle" (when the manager gives one) where
// it stands whenever it may have moved, and a row (its selection), button,
// link or sign pressed sooner than the settle time after it came to a new
// place does nothing but say so in the header (where it covers no row).
// While "pointerHold" is set (the pointer rests on the list, or a press is
// under way) nothing moves under the pointer ("pointerY"): the view is not
// moved for the program, and a row above that grows or shrinks scrolls the
// view by as much, so that the row under the pointer keeps its place; the
// new alarms ("waitingIds") then wait, and those of them out of view below
// are counted by a sign at the list's foot (over texts of the row cut
// there: it covers no heading, no button and no crew's link, and takes no
// room from the rows) whose click brings the newest.
Item {
    id: listRoot
    focus: true

    property bool pointerHold: false
    property real pointerY: -1
    // The object ids of the new alarms waiting to be brought into view.
    property var waitingIds: []
    // Those of them whose rows are not wholly in view, below it.
    property int waitingBelow: 0
    onWaitingIdsChanged: countWaitingBelow()
    signal showWaitingAlarms()
    onPointerHoldChanged: {
        if (pointerHold)
            list.keepCurrentInView = false;
        takeAnchor();
    }
    onPointerYChanged: takeAnchor()

    // The row under the resting pointer and its distance from the view's top.
    property string anchorKey: ""
    property real anchorOffset: 0
    function rowItems() {
        var rows = [];
        var children = list.contentItem.children;
        for (var i = 0; i < children.length; ++i) {
            if (children[i].settleKey !== undefined)
                rows.push(children[i]);
        }
        return rows;
    }
    function takeAnchor() {
        anchorKey = "";
        if (!pointerHold || pointerY < 0)
            return;
        var y = listRoot.mapToItem(list.contentItem, 0, pointerY).y;
        var rows = rowItems();
        for (var i = 0; i < rows.length; ++i) {
            if (rows[i].x === 0 && y >= rows[i].y && y < rows[i].y + rows[i].height) {
                anchorKey = rows[i].settleKey;
                anchorOffset = rows[i].y - list.contentY;

                return;
            }
        }
    }
    function keepAnchor() {
        if (!pointerHold || anchorKey === "")
            return;
        var rows = rowItems();
        for (var i = 0; i < rows.length; ++i) {
            if (rows[i].settleKey !== anchorKey)
                continue;
            var top = list.originY;
            var bottom = Math.max(top, list.originY + list.contentHeight - list.height);
            var want = Math.max(top, Math.min(bottom, rows[i].y - anchorOffset));
            if (Math.abs(want - list.contentY) >= 0.5)
                list.contentY = want;
            return;
        }
    }

    // Whatever may have moved is placed once the change is done: rows and
    // their crews' links stand anew where their place on screen changed.
    function settleLater() {
        Qt.callLater(settleView);
    }
    function settleView() {
        // A row kept in sight for the operator takes the place of the anchor.
        if (!list.keepCurrentInView)
            keepAnchor();
        countWaitingBelow();
        if (typeof pressSettle === "undefined" || !pressSettle)
            return;
        var rows = rowItems();
        for (var i = 0; i < rows.length; ++i) {
            var at = rows[i].mapToItem(listRoot, 0, 0);
            pressSettle.place(rows[i].settleKey, at.x, at.y);
            if (rows[i].content)
                rows[i].content.placeGuards(pressSettle, listRoot);
        }
    }
    // A waiting row not made is out of view (new alarms come last); a row
    // made counts while its bottom is below the view's.
    function countWaitingBelow() {
        var count = 0;
        if (waitingIds && waitingIds.length > 0) {
            var bottom = list.contentY + list.height;
            var rows = rowItems();
            for (var w = 0; w < waitingIds.length; ++w) {
                var row = null;
                for (var i = 0; i < rows.length; ++i) {
                    if (rows[i].x === 0 && rows[i].settleKey === "row:" + waitingIds[w])
                        row = rows[i];
                }
                if (!row || row.y + row.height > bottom + 0.5)
                    ++count;
            }
        }
        waitingBelow = count;
    }
    function stand(key) {
        if (typeof pressSettle !== "undefined" && pressSettle)
            pressSettle.stand(key);
    }
    // Whether a press now takes what the keys name; if not, the operator is
    // told at the pressed item, or at the point of the press in the item
    // (a row, pressed anywhere). What moved since the last settling (which
    // waits for the change to be done) is placed first: a press that comes
    // in the same moment as a move finds it moved.
    function pressTakes(keys, pressed, x, y) {
        if (typeof pressSettle === "undefined" || !pressSettle)
            return true;
        list.forceLayout();
        settleView();
        for (var i = 0; i < keys.length; ++i) {
            if (!pressSettle.takesNow(keys[i])) {
                console.log("[AlarmsList] press refused: " + keys[i] + " moved "
                            + (pressSettle.settleMs - pressSettle.remainingMs(keys[i])) + " ms ago");
                if (x === undefined)
                    refusal.showAt(pressed);
                else
                    refusal.showAtPoint(pressed.mapToItem(listArea, x, y));
                return false;
            }
        }
        return true;
    }
    // A row's button: the row must have stood under the press.
    function onBtnPressed(type, row, button) {
        var item = list.itemAtIndex(row);
        return pressTakes([item ? item.settleKey : "row:?"], button);
    }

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
        selectUnderPointer(row);
        alarmModel.onRowClicked(row, 0, type);
    }

    // A row clicked becomes current where it stands: the view keeps a
    // current row whole in sight by itself, which here would move the rows
    // under the operator's pointer.
    function selectUnderPointer(row) {
        var y = list.contentY;
        list.currentIndex = row;
        if (pointerHold && list.contentY !== y)
            list.contentY = y;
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
    // The manager made a row current after the current one went (the model
    // does not tell the view of that): the view takes it and keeps it whole
    // in sight as the rows close up, also under a resting pointer when
    // asked to (the rows there have moved with the removal anyway); else a
    // resting pointer keeps the rows where they are.
    function takeCurrentRow(row, evenUnderThePointer) {
        if (row < 0 || row >= list.count)
            return;
        if (pointerHold && !evenUnderThePointer) {
            selectUnderPointer(row);
            return;
        }
        list.currentIndex = row;
        showCurrentRow();
    }
    // The operator scrolls the list: a new alarm waits a moment before it
    // takes the view away.
    signal operatorScrolled()

    // Rows are made as they come into view, 60 high at first, and then grow
    // with their texts, which moves the rows below them: the view keeps the
    // current row whole in sight as it moves or grows, for as long as the
    // rows go on settling (until half a second has passed without the view
    // following it), unless the operator scrolls or the pointer comes to
    // rest on the list meanwhile.
    function showCurrentRow() {
        list.keepCurrentInView = true;
        settleTimer.restart();
        followCurrentRow();
    }
    // Rows sliding out before they go: the rows below move up only once
    // they have gone, and the current row is followed until then.
    property int rowsLeaving: 0
    function rowLeft() {
        rowsLeaving = Math.max(0, rowsLeaving - 1);
        if (list.keepCurrentInView) {
            settleTimer.restart();
            Qt.callLater(followCurrentRow);
        }
    }
    Timer {
        id: settleTimer
        interval: 500
        onTriggered: {
            if (listRoot.rowsLeaving > 0)
                restart();
            else
                list.keepCurrentInView = false;
        }
    }
    Connections {
        target: list.keepCurrentInView ? list.currentItem : null
        function onYChanged() { Qt.callLater(listRoot.followCurrentRow); }
        function onHeightChanged() { Qt.callLater(listRoot.followCurrentRow); }
    }
    // Laid out first: a row's new height reaches the view's content height
    // only with the layout, and the view would be held to its old end.
    function followCurrentRow() {
        if (!list.keepCurrentInView)
            return;
        list.forceLayout();
        var y = list.contentY;
        list.positionViewAtIndex(list.currentIndex, ListView.Contain);
        if (Math.abs(list.contentY - y) >= 0.5)
            settleTimer.restart();
        takeAnchor();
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

            // Said where a press was not taken: in the header, above the
            // pressed place, where it covers no row's buttons or links.
            Rectangle {
                id: refusal
                objectName: "pressRefused"
                visible: false
                z: 30
                anchors.verticalCenter: parent.verticalCenter
                height: parent.height - 2
                radius: 3
                color: "#FFEBEE"
                border.color: "firebrick"
                readonly property real room: list.width - 2
                width: Math.max(0, Math.min(refusalText.implicitWidth + 12, room - 2))
                property real pressX: 0
                x: Math.max(2, Math.min(pressX - width / 2, room - width))
                function showAt(item) {
                    show(item ? item.mapToItem(header, item.width / 2, 0).x : 0);
                }
                // at: the point of the press in the rows' area.
                function showAtPoint(at) {
                    show(listArea.mapToItem(header, at.x, at.y).x);
                }
                function show(atX) {
                    pressX = atX;
                    visible = true;
                    refusalTimer.restart();
                }
                Common.StyledText {
                    id: refusalText
                    objectName: "pressRefusedText"
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 12)
                    elide: Text.ElideRight
                    color: "firebrick"
                    text: "Строки только что сдвинулись под указателем — нажмите ещё раз"
                }
                Timer {
                    id: refusalTimer
                    interval: 3000
                    onTriggered: refusal.visible = false
                }
            }
        }

        Item {
            id: listArea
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
                delegate: rowDelegate
                ScrollBar.vertical: scrollBar
                property bool keepCurrentInView: false
                // Scrolled or resized: the rows moved. Where the operator
                // scrolled, the row under the resting pointer is taken anew.
                onContentYChanged: {
                    if (moving || scrollBar.pressed)
                        listRoot.takeAnchor();
                    listRoot.settleLater();
                }
                onWidthChanged: listRoot.settleLater()
                onHeightChanged: listRoot.settleLater()
                onContentHeightChanged: listRoot.settleLater()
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

            // New alarms held back out of view below while the operator
            // works on the list, counted at its foot at the end of the
            // alarms' column, where a row's texts end soonest (it covers no
            // button and no crew's link: they stand in the columns beside).
            Rectangle {
                id: waitingSign
                objectName: "waitingSign"
                visible: listRoot.waitingBelow > 0
                readonly property real room: Math.max(0, 2 * titles.share - 8)
                x: Math.max(4, 2 * titles.share - width - 4)
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 3
                z: 20
                width: Math.min(waitingText.implicitWidth + 16, room)
                height: 20
                radius: 3
                color: signArea.containsMouse ? "#FFE082" : "#FFF3C4"
                border.color: "#7A4F00"
                onVisibleChanged: if (visible) listRoot.stand("sign")
                Common.StyledText {
                    id: waitingText
                    objectName: "waitingSignText"
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 16)
                    elide: Text.ElideRight
                    font.bold: true
                    color: "#7A4F00"
                    text: "\u25BC Новые тревоги ниже: " + listRoot.waitingBelow
                }
                MouseArea {
                    id: signArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    property bool taken: false
                    onPressed: taken = listRoot.pressTakes(["sign"], waitingSign)
                    onClicked: if (taken) listRoot.showWaitingAlarms()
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

    Connections {
        target: alarmModel
        function onRowIndexChanged() {
            // Nothing moves under a pointer resting on the list.
            if (listRoot.pointerHold) {
                listRoot.selectUnderPointer(alarmModel.index);
                return;
            }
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
            // What a press on this row's buttons takes.
            readonly property string settleKey: "row:" + tag
            width: list.width
            height: 60
            onHeightChanged: {
                listRoot.measureRows();
                listRoot.settleLater();
            }
            onYChanged: listRoot.settleLater()
            onXChanged: listRoot.settleLater()

            function onRowClicked(modifiers) {
                list.forceActiveFocus();
                listRoot.selectUnderPointer(index);
                alarmModel.onRowClicked(index, modifiers);
            }

            // The current row is marked by itself: a highlight of the view's
            // would be followed by the view, moving the rows as it slides.
            Rectangle {
                objectName: "alarmHighlight"
                visible: delegateRoot.ListView.isCurrentItem
                z: 10
                width: parent.width - 1
                height: parent.height - 1
                color: "#ADADAD"
                opacity: 0.3
            }

            // Selects the row, when it stood under the press.
            MouseArea {
                id: rowArea
                anchors.fill: parent
                z: -1
                property bool taken: false
                // The keys are the list's from the press on, whatever it selects.
                onPressed: {
                    list.forceActiveFocus();
                    taken = listRoot.pressTakes([delegateRoot.settleKey], rowArea, mouse.x, mouse.y);
                }
                onClicked: if (taken) delegateRoot.onRowClicked(mouse.modifiers)
            }

            // A removed row slides out to the right before the rows below move up.
            // Counted while it slides, until it is gone (also when the list
            // is cleared meanwhile).
            property bool leaving: false
            Component.onDestruction: if (leaving && typeof listRoot !== "undefined") listRoot.rowLeft()
            ListView.onRemove: SequentialAnimation {
                PropertyAction { target: delegateRoot; property: "ListView.delayRemove"; value: true }
                ScriptAction { script: { delegateRoot.leaving = true; listRoot.rowsLeaving += 1; } }
                NumberAnimation { target: delegateRoot; property: "x"; to: 1000; duration: 350; easing.type: Easing.InCubic }
                PropertyAction { target: delegateRoot; property: "ListView.delayRemove"; value: false }
            }

            Component.onCompleted: {
                listRoot.settleLater();
                var document = Qt.createComponent("AlarmRow.qml");
                if (document.status === Component.Ready)
                    content = document.createObject(delegateRoot);
                else
                    console.warn("[AlarmsList] row document:", document.errorString());
            }
        }
    }
}
