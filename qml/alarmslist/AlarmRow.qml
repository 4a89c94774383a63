import QtQuick 2.12
import "../common" as Common
import "../lib.js" as Lib

// One alarm: the object with its live status, the alarm with its time and
// address, up to four nearest guard crews and the three actions. Texts from
// the server are escaped before they go into the labels' markup.
Item {
    id: alarmRow
    objectName: "alarmRow"
    property var json: jsonObject
    // The actions column is as wide as its longest button; the list's header uses the same width.
    readonly property real actionsWidth: typeof listRoot !== "undefined" ? listRoot.actionsWidth : 230
    readonly property real share: (width - actionsWidth - 4) / 3
    // The row grows with its texts (wrapped times and addresses).
    readonly property real neededHeight: Math.max(60, objectColumn.height + 10, alarmColumn.height + 10,
                                                  guardsColumn.height + 5, actions.height + 10)
    onNeededHeightChanged: if (parent) parent.height = neededHeight

    anchors.fill: parent

    function escaped(value) {
        return Lib.escapeMarkup(value);
    }

    function timeText(seconds) {
        var value = Number(seconds);
        if (seconds === undefined || isNaN(value) || value <= 946684800)
            return "н/д";
        var ago = Lib.agoTimeToString(value);
        // A time far ahead of the computer's clock has no age: the time alone.
        if (ago === "")
            return Lib.formatTime(Lib.toTime(value), "dd.MM.yyyy hh:mm:ss");
        return ago + Lib.formatTime(Lib.toTime(value), " (dd.MM.yyyy hh:mm:ss)");
    }

    function distanceText(distance) {
        if (distance > 1000)
            return Lib.km(distance / 1000);
        return Math.round(distance) + " м";
    }

    // Updated in place: a crew that keeps its line keeps it (its link is not
    // made anew, so a press on it still counts), one that moves stands anew.
    function rebuildGuards() {
        var guards = json === undefined || json.guards === undefined ? [] : json.guards.slice();
        guards.sort(function (a, b) { return a.distance !== b.distance ? a.distance - b.distance : a.idDev - b.idDev; });
        var shown = Math.min(guards.length, 4);
        for (var i = 0; i < shown; ++i) {
            var entry = {"idDev": guards[i].idDev, "name": String(guards[i].name), "lon": guards[i].lon,
                         "lat": guards[i].lat, "distance": guards[i].distance};
            if (i < guardModel.count)
                guardModel.set(i, entry);
            else
                guardModel.append(entry);
        }
        while (guardModel.count > shown)
            guardModel.remove(guardModel.count - 1);
    }

    function settleLater() {
        if (typeof listRoot !== "undefined")
            listRoot.settleLater();
    }
    // Tells the settle rule where each crew's link stands (in view's terms).
    function placeGuards(settle, view) {
        for (var i = 0; i < guardRepeater.count; ++i) {
            var line = guardRepeater.itemAt(i);
            if (!line)
                continue;
            var at = line.mapToItem(view, 0, 0);
            settle.place(line.settleKey, at.x, at.y);
        }
    }

    onJsonChanged: {
        rebuildGuards();
        refreshTimes();
    }
    Component.onCompleted: rebuildGuards()

    ListModel {
        id: guardModel
        objectName: "guardModel"
    }

    // The ages count on every second; new times show at once (see onJsonChanged).
    function refreshTimes() {
        devTime.text = "<b>Обновлено:</b> " + alarmRow.escaped(alarmRow.timeText(alarmRow.json.devTime));
        alarmTime.text = "<b>Время:</b> " + alarmRow.escaped(alarmRow.timeText(alarmRow.json.alarmTime));
    }

    Timer {
        interval: 1000
        running: true
        repeat: true
        triggeredOnStart: true
        onTriggered: alarmRow.refreshTimes()
    }

    Row {
        anchors.fill: parent
        spacing: 0

        // The object.
        Item { width: 5; height: 1 }
        Column {
            id: objectColumn
            width: alarmRow.share - 10
            anchors.top: parent.top
            anchors.topMargin: 5
            spacing: 0

            Row {
                height: 20
                spacing: 3
                Common.StyledText {
                    objectName: "alarmTag"
                    id: tagText
                    height: 20
                    verticalAlignment: Text.AlignVCenter
                    font.bold: true
                    color: brandColorA
                    text: String(tag)
                }
                Common.StyledText {
                    objectName: "objectName"
                    height: 20
                    width: objectColumn.width - tagText.width - 3
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    font.bold: true
                    color: "black"
                    text: alarmRow.json.name === undefined ? "" : String(alarmRow.json.name)
                }
            }
            Common.Label {
                id: devTime
                width: objectColumn.width
                height: Math.max(20, label.implicitHeight + 4)
                iconSource: "qrc:/qml/assets/sinchronize-12.png"
                label.textFormat: Text.StyledText
                label.objectName: "devTimeText"
                label.elide: Text.ElideNone
                label.wrapMode: Text.WordWrap
            }
            Item {
                id: devAddressBox
                width: objectColumn.width
                property real preferredHeight: devAddressText.contentHeight + 6
                height: preferredHeight
                Image {
                    id: devAddressIcon
                    width: 12
                    height: 20
                    fillMode: Image.Pad
                    source: "qrc:/qml/assets/marker-12.png"
                }
                Text {
                    id: devAddressText
                    objectName: "devAddressText"
                    anchors.left: devAddressIcon.right
                    anchors.leftMargin: 3
                    anchors.right: parent.right
                    y: 3
                    renderType: Text.NativeRendering
                    font.pointSize: fontSizeNormal
                    textFormat: Text.StyledText
                    wrapMode: Text.WordWrap
                    text: "<b>Адрес:</b> " + (alarmRow.json.devAddress === undefined ? "Нет данных"
                                                                                   : alarmRow.escaped(alarmRow.json.devAddress))
                    onContentHeightChanged: devAddressBox.preferredHeight = contentHeight + 6
                }
            }
            Row {
                height: 20
                spacing: 5
                Common.LabelStatus {
                    iconSource: "qrc:/qml/assets/info-2-12.png"
                    text: "<b>Статус:</b>"
                    label.textFormat: Text.StyledText
                }
                Common.LabelStatus {
                    objectName: "engineLockStatus"
                    visible: Number(alarmRow.json.devIsEngineLock) > 0
                    iconSource: "qrc:/qml/assets/devices_list/engine_lock.png"
                    text: "Блокировка"
                }
                Image {
                    objectName: "guardStatus"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: Number(alarmRow.json.devIsGuard) > 0
                    source: "qrc:/qml/assets/devices_list/guard.png"
                }
                Image {
                    objectName: "ignitionStatus"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: Number(alarmRow.json.devIsIgnition) > 0
                    source: "qrc:/qml/assets/devices_list/ignition_key1.png"
                }
                Common.LabelStatus {
                    objectName: "speedStatus"
                    iconSource: "qrc:/qml/assets/devices_list/speedometer.png"
                    text: Number(alarmRow.json.devSpeed) > 0 ? Math.round(Number(alarmRow.json.devSpeed)) + " км/ч" : "Стоит"
                }
            }
        }
        Item { width: 5; height: 1 }
        Rectangle { width: 1; height: parent.height; color: "#C6C6C6" }

        // The alarm.
        Item { width: 5; height: 1 }
        Column {
            id: alarmColumn
            width: alarmRow.share - 10
            anchors.top: parent.top
            anchors.topMargin: 5
            spacing: 0

            Common.StyledText {
                objectName: "alarmName"
                width: alarmColumn.width
                height: 20
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                font.bold: true
                color: "red"
                text: alarmRow.json.alarmName === undefined ? "" : String(alarmRow.json.alarmName)
            }
            Common.Label {
                id: alarmTime
                width: alarmColumn.width
                height: Math.max(20, label.implicitHeight + 4)
                iconSource: "qrc:/qml/assets/clock-8-12.png"
                label.textFormat: Text.StyledText
                label.objectName: "alarmTimeText"
                label.elide: Text.ElideNone
                label.wrapMode: Text.WordWrap
            }
            Item {
                id: alarmAddressBox
                width: alarmColumn.width
                property real preferredHeight: alarmAddressText.contentHeight + 6
                height: preferredHeight
                Image {
                    id: alarmAddressIcon
                    width: 12
                    height: 20
                    fillMode: Image.Pad
                    source: "qrc:/qml/assets/marker-12.png"
                }
                Text {
                    id: alarmAddressText
                    objectName: "alarmAddressText"
                    anchors.left: alarmAddressIcon.right
                    anchors.leftMargin: 3
                    anchors.right: parent.right
                    y: 3
                    renderType: Text.NativeRendering
                    font.pointSize: fontSizeNormal
                    textFormat: Text.StyledText
                    wrapMode: Text.WordWrap
                    text: "<b>Адрес:</b> " + (alarmRow.json.alarmAddress === undefined ? "Нет данных"
                                                                                     : alarmRow.escaped(alarmRow.json.alarmAddress))
                    onContentHeightChanged: alarmAddressBox.preferredHeight = contentHeight + 6
                }
            }
        }
        Item { width: 5; height: 1 }
        Rectangle { width: 1; height: parent.height; color: "#C6C6C6" }

        // The nearest guard crews. The cell keeps its width when there are
        // none: the row would pass over an empty column and shift the actions.
        Item { width: 5; height: 1 }
        Item {
            width: alarmRow.share - 10
            height: Math.max(1, guardsColumn.height)
            Column {
                id: guardsColumn
                width: parent.width
                spacing: 0
                Repeater {
                    id: guardRepeater
                    model: guardModel
                    delegate: Item {
                        id: guardLine
                        objectName: "guardLine"
                        // What a press on this link takes, besides its row.
                        readonly property string settleKey: "guard:" + tag + ":" + model.idDev
                        onSettleKeyChanged: alarmRow.settleLater()
                        onYChanged: alarmRow.settleLater()
                        Component.onCompleted: alarmRow.settleLater()
                        width: guardsColumn.width
                        // Long crew names wrap instead of being cut.
                        height: Math.max(20, guardNameText.implicitHeight + 4)
                        Image {
                            id: shield
                            width: 12
                            height: 20
                            fillMode: Image.Pad
                            source: "qrc:/qml/assets/user-shield-12.png"
                        }
                        Common.StyledText {
                            id: guardNameText
                            objectName: "guardName"
                            anchors.left: shield.right
                            anchors.leftMargin: 3
                            anchors.right: distanceLabel.left
                            height: parent.height
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.WordWrap
                            font.underline: true
                            color: guardArea.pressed ? "red" : (guardArea.containsMouse ? "blue" : "black")
                            text: model.name
                            MouseArea {
                                id: guardArea
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                // Whether the click of the press under way counts.
                                property bool taken: false
                                onPressed: taken = typeof listRoot === "undefined"
                                           || listRoot.pressTakes(["row:" + tag, guardLine.settleKey], guardNameText)
                                onClicked: if (taken) onLeftClicked(index, {"guardIdDev": model.idDev, "targetIdDev": tagText.text})
                            }
                        }
                        Common.Label {
                            id: distanceLabel
                            objectName: "guardDistance"
                            anchors.right: parent.right
                            width: 15 + label.implicitWidth + 2
                            iconSource: "qrc:/qml/assets/compass-3-12.png"
                            text: alarmRow.distanceText(model.distance)
                        }
                    }
                }
            }
        }
        Item { width: 5; height: 1 }
        Rectangle { width: 1; height: parent.height; color: "#C6C6C6" }

        // The actions.
        Grid {
            id: actions
            readonly property real cell: (alarmRow.actionsWidth - 5) / 2
            width: alarmRow.actionsWidth
            columns: 2
            spacing: 0
            leftPadding: 5
            anchors.top: parent.top
            anchors.topMargin: 5
            Common.BtnHyper { objectName: "btnLock"; width: actions.cell; height: 30; text: "Заблокировать"; icon: "qrc:/qml/assets/lock16.png"; type: 1 }
            Common.BtnHyper { objectName: "btnUnlock"; width: actions.cell; height: 30; text: "Разблокировать"; icon: "qrc:/qml/assets/unlock16.png"; type: 2 }
            Item { width: actions.cell; height: 30 }
            Common.BtnHyper { objectName: "btnCancel"; width: actions.cell; height: 30; text: "Отбой тревоги"; icon: "qrc:/qml/assets/block16.png"; type: 3 }
        }
        Rectangle { width: 1; height: parent.height; color: "#C6C6C6" }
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
