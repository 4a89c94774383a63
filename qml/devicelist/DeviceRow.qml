import QtQuick 2.12
import "../common" as Common
import "../lib.js" as Lib

Item {
    id: deviceRow
    objectName: "deviceRow"
    readonly property string rowTag: tag
    property var json: jsonObject
    readonly property int mask: deviceTabMessages.deviceStatusMask
    readonly property bool offline: json.f_offline === undefined || Number(json.f_offline) === 1
    property int statusLines: marker.y > 0 ? Math.floor(marker.y / Lib.subRowHeight) + 1 : 1
    property real rowHeight: (1 + statusLines) * Lib.subRowHeight
    // Only a whole non-negative number names an icon file; anything else gets "0".
    readonly property string iconId: {
        var n = Number(json.id_icon);
        return json.id_icon !== undefined && json.id_icon !== "" && isFinite(n) && n >= 0 && Math.floor(n) === n
                ? String(n) : "0";
    }
    // Set once the row's icon file failed to load; the row then shows "0.png".
    property bool iconFailed: false
    readonly property string iconFolder: userDataLocation + "/images/devices/"

    anchors.fill: parent
    opacity: flag(json.f_block) ? 0.5 : 1.0

    function flag(value) {
        return Number(value) > 0;
    }
    function rounded(value) {
        var v = Lib.coalesceNumber(value, "-");
        return v === "-" ? "-" : Lib.roundNumber(v, 0);
    }
    function colorOf(value, fallback) {
        return value === undefined || isNaN(Number(value)) ? fallback : Lib.toColor(Number(value));
    }

    function refreshMoving() {
        var moveTime = Number(json.tm_move);
        movingItem.text = moveTime > 0 ? Lib.afterTimeToString(moveTime) : "-";
        movingItem.iconSource = String(json.is_moving) === "true"
                ? "qrc:/qml/assets/arrow-green-12.png" : "qrc:/qml/assets/park-12.png";
        movingItem.opacity = flag(json.f_offline) ? 0.4 : 1.0;
    }

    function refreshSensors() {
        var sensors = json.sensors;
        if (Array.isArray(sensors)) {
            fuelItem.visible = false;
            temperatureItem.visible = false;
            voltageItem.visible = false;
            sensorsModel.clear();
            var ignition = false;
            for (var i = 0; i < sensors.length; ++i) {
                var s = sensors[i];
                var hasValue = s.value !== undefined && s.value !== null && s.value !== "" && !isNaN(Number(s.value));
                var type = Number(s.type);
                var color = colorOf(s.color, "black");
                if (type === 1 && (mask & 0x2) && !fuelItem.visible) {
                    fuelItem.text = hasValue ? Lib.litres(s.value) : "- л";
                    fuelItem.textColor = color;
                    fuelItem.visible = true;
                } else if (type === 2) {
                    ignition = hasValue && Number(s.value) > 0;
                } else if (type === 5 && (mask & 0x40) && !temperatureItem.visible) {
                    temperatureItem.text = hasValue ? Lib.temperature(s.value) : "- °";
                    temperatureItem.textColor = color;
                    temperatureItem.visible = true;
                } else if (type === 6 && (mask & 0x4) && !voltageItem.visible) {
                    voltageItem.text = hasValue ? Lib.volts(s.value) : "- в";
                    voltageItem.textColor = color;
                    voltageItem.visible = true;
                }
                var units = Lib.coalesce(s.units);
                // Icon paths come from the server and must stay inside the data folder.
                var iconSource = String(Lib.coalesce(s.iconSource));
                if ((mask & 0x200) && iconSource !== "" && iconSource.indexOf("..") < 0) {
                    sensorsModel.append({
                        "sensorIcon": userDataLocation + iconSource,
                        "sensorText": hasValue ? s.value + " " + units : "- " + units,
                        "sensorColor": String(color)
                    });
                }
            }
            ignitionItem.visible = ignition;
        }
        if (mask & 0x100) {
            tagsModel.clear();
            var tags = Array.isArray(json.tagsList) ? json.tagsList : [];
            for (var t = 0; t < tags.length; ++t)
                tagsModel.append({ "tagName": Lib.coalesce(tags[t].name), "tagColor": String(colorOf(tags[t].color, "grey")) });
        }
    }

    onIconIdChanged: iconFailed = false
    onJsonChanged: {
        refreshMoving();
        refreshSensors();
    }
    onMaskChanged: refreshSensors()
    Component.onCompleted: refreshSensors()

    ListModel { id: sensorsModel }
    ListModel { id: tagsModel }

    Timer {
        interval: 20000
        repeat: true
        running: true
        triggeredOnStart: true
        onTriggered: deviceRow.refreshMoving()
    }

    Row {
        id: indent
        height: parent.height
        Repeater {
            model: Math.max(0, Number(Lib.coalesceNumber(deviceRow.json.level, 0)) + 1)
            Item {
                width: 10
                height: indent.height
                Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: "#C6C6C6" }
            }
        }
    }

    Item {
        id: iconColumn
        anchors.left: indent.right
        anchors.top: parent.top
        width: 40 * Lib.scaleRatio
        height: parent.height

        Image {
            id: icon
            objectName: "deviceIcon"
            width: parent.width
            height: 32
            fillMode: Image.PreserveAspectFit
            horizontalAlignment: Image.AlignHCenter
            opacity: deviceRow.flag(deviceRow.json.f_repair) || deviceRow.flag(deviceRow.json.f_downtime)
                     || (Number(deviceRow.json.perms) & 0x1) ? 0.3 : 1.0
            source: deviceRow.iconFolder + (deviceRow.iconFailed ? "0" : deviceRow.iconId) + ".png"
            onStatusChanged: {
                if (status === Image.Error && !deviceRow.iconFailed)
                    deviceRow.iconFailed = true;
            }
        }
        Image {
            objectName: "blockMark"
            anchors.right: icon.right
            anchors.bottom: icon.bottom
            width: 20
            height: 22
            visible: deviceRow.flag(deviceRow.json.f_block)
            source: "qrc:/qml/assets/block.png"
        }
        Image {
            objectName: "downtimeMark"
            anchors.centerIn: icon
            visible: deviceRow.flag(deviceRow.json.f_downtime)
            source: "qrc:/qml/assets/keys.png"
        }
        Image {
            objectName: "repairMark"
            anchors.centerIn: icon
            visible: deviceRow.flag(deviceRow.json.f_repair)
            source: "qrc:/qml/assets/repair.png"
        }
        Image {
            objectName: "hiddenMark"
            anchors.centerIn: icon
            visible: (Number(deviceRow.json.perms) & 0x1) !== 0
            source: "qrc:/qml/assets/hidden-20.png"
        }
        Common.StyledText {
            anchors.top: icon.bottom
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            font.pointSize: fontSizeNormal - 2
            color: "grey"
            elide: Text.ElideRight
            text: Lib.coalesce(deviceRow.json.dev_type_name)
        }
    }

    Item {
        id: mainColumn
        anchors.left: iconColumn.right
        anchors.right: parent.right
        anchors.rightMargin: 5
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        Item {
            id: nameLine
            width: parent.width
            height: 22

            // A name too long for the line ends in "…"; the list shows it
            // whole in its tool tip while the mouse is over it.
            Common.StyledText {
                id: nameText
                objectName: "deviceName"
                anchors.left: parent.left
                anchors.right: star.left
                anchors.rightMargin: 2
                height: 22
                verticalAlignment: Text.AlignVCenter
                font.bold: true
                font.pointSize: fontSizeNormal + 1
                elide: Text.ElideRight
                text: Lib.coalesce(deviceRow.json.name)
            }
            Image {
                id: star
                objectName: "favoriteStar"
                anchors.right: docs.left
                width: 12
                height: 22
                opacity: deviceRow.flag(deviceRow.json.f_favorite) ? 1.0 : 0.3
                source: "qrc:/qml/assets/star.png"
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        list.currentIndex = index;
                        myModel.onRowClicked(index, mouse.modifiers, 'favorite');
                    }
                }
            }
            Image {
                id: docs
                objectName: "infoSign"
                anchors.right: parent.right
                width: 12
                height: 22
                source: "qrc:/qml/assets/docs.png"
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        list.currentIndex = index;
                        myModel.onRowClicked(index, mouse.modifiers, 'info');
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: "gainsboro"
            }
        }

        Item {
            anchors.top: nameLine.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            Common.LabelStatus {
                id: timeItem
                objectName: "timeItem"
                anchors.right: parent.right
                height: 22
                state: deviceRow.offline ? "offline" : "online"
                text: Lib.timeToString(deviceRow.json.tm_event, deviceRow.json.f_offline)
                states: [
                    State {
                        name: "offline"
                        PropertyChanges { target: timeItem; textColor: "#000000"; iconSource: "qrc:/qml/assets/devices_list/time_passive.png" }
                    },
                    State {
                        name: "online"
                        PropertyChanges { target: timeItem; textColor: brandColorA; iconSource: "qrc:/qml/assets/devices_list/time_active.png" }
                    }
                ]
            }

            Flow {
                id: statusFlow
                objectName: "statusFlow"
                anchors.left: parent.left
                anchors.right: timeItem.left
                anchors.leftMargin: 3
                anchors.rightMargin: 3

                Row {
                    id: chips
                    objectName: "tagChips"
                    height: Lib.subRowHeight
                    visible: (deviceRow.mask & 0x100) !== 0 && tagsModel.count > 0
                    spacing: 2
                    Repeater {
                        model: tagsModel
                        DeviceTag { name: tagName; tagColor: model.tagColor }
                    }
                }
                Common.LabelStatus {
                    id: movingItem
                    objectName: "movingItem"
                    visible: (deviceRow.mask & 0x80) !== 0
                }
                Common.LabelStatus {
                    objectName: "alarmItem"
                    visible: isGuardMode && deviceRow.flag(deviceRow.json.f_alarm)
                    text: "Тревога"
                    textColor: "red"
                    iconSource: "qrc:/qml/assets/devices_list/alarm.png"
                }
                Common.LabelStatus {
                    objectName: "engineLockItem"
                    visible: (Number(deviceRow.json.d_outputs) & 0x1) !== 0
                    text: "Блок."
                    iconSource: "qrc:/qml/assets/devices_list/engine_lock.png"
                }
                Common.LabelStatus {
                    objectName: "guardItem"
                    visible: (Number(deviceRow.json.d_inputs) & 0x2) !== 0
                    iconSource: "qrc:/qml/assets/devices_list/guard.png"
                }
                Common.LabelStatus {
                    id: ignitionItem
                    objectName: "ignitionItem"
                    visible: false
                    iconSource: "qrc:/qml/assets/devices_list/ignition_key1.png"
                }
                Common.LabelStatus {
                    objectName: "satellitesItem"
                    visible: (deviceRow.mask & 0x10) !== 0
                    text: Lib.coalesceNumber(deviceRow.json.sat, "-")
                    textColor: Number(deviceRow.json.sat) > 3 ? "black" : "red"
                    iconSource: "qrc:/qml/assets/satellite-12.png"
                }
                Common.LabelStatus {
                    objectName: "speedItem"
                    visible: (deviceRow.mask & 0x1) !== 0
                    text: deviceRow.rounded(deviceRow.json.speed) + " км/ч"
                    iconSource: "qrc:/qml/assets/devices_list/speedometer.png"
                }
                Common.LabelStatus {
                    id: fuelItem
                    objectName: "fuelItem"
                    visible: false
                    iconSource: "qrc:/qml/assets/devices_list/fuel.png"
                }
                Common.LabelStatus {
                    id: temperatureItem
                    objectName: "temperatureItem"
                    visible: false
                    iconSource: "qrc:/qml/assets/temperature-2-12.png"
                }
                Common.LabelStatus {
                    id: voltageItem
                    objectName: "voltageItem"
                    visible: false
                    iconSource: "qrc:/qml/assets/devices_list/bat.png"
                }
                Common.LabelStatus {
                    objectName: "odometerItem"
                    visible: (deviceRow.mask & 0x8) !== 0
                    text: deviceRow.rounded(deviceRow.json.odometer) + " км"
                    iconSource: "qrc:/qml/assets/odometer.png"
                }
                Common.LabelStatus {
                    objectName: "motometerItem"
                    visible: (deviceRow.mask & 0x20) !== 0
                    text: deviceRow.rounded(Lib.coalesceNumber(deviceRow.json.motometer, "-") === "-"
                                            ? "-" : Number(deviceRow.json.motometer) / 3600) + " ч"
                    iconSource: "qrc:/qml/assets/piston.png"
                }
                Repeater {
                    model: (deviceRow.mask & 0x200) ? sensorsModel : null
                    Common.LabelStatus {
                        objectName: "sensorItem"
                        text: sensorText
                        textColor: sensorColor
                        iconSource: sensorIcon
                    }
                }
                Item {
                    id: marker
                    width: 1
                    height: 1
                }
            }
        }
    }

    Rectangle {
        x: indent.width
        width: parent.width - indent.width - 5
        height: 1
        anchors.bottom: parent.bottom
        color: "#C6C6C6"
    }

    // The mouse over the name line (the row's hover area above everything
    // takes the hover, so the name asks it where the mouse is).
    readonly property bool nameTipWanted: rowHover.containsMouse && nameText.truncated
                                          && rowHover.mouseY < nameLine.height
                                          && rowHover.mouseX >= mainColumn.x && rowHover.mouseX < mainColumn.x + star.x
    onNameTipWantedChanged: listRoot.showNameTip(nameTipWanted ? nameText : null)
    Component.onDestruction: {
        if (nameTipWanted)
            listRoot.showNameTip(null);
    }

    MouseArea {
        id: rowHover
        objectName: "rowHover"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        onEntered: {
            var p = deviceRow.mapToItem(listRoot, 0, 0);
            listRoot.deviceHovered(tag, p.x, p.y, "<b>" + Lib.coalesce(deviceRow.json.name).replace(/&/g, "&amp;")
                                   .replace(/</g, "&lt;").replace(/>/g, "&gt;") + "</b>");
        }
        onExited: listRoot.deviceHovered(0, 0, 0, '')
    }
}
