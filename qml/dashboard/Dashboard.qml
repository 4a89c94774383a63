import QtQuick 2.12
import QtQuick.Controls 1.4
import "../common" as Common
import "../lib.js" as Lib

Rectangle {
    id: root
    color: "white"

    property var row: dash.item
    property int mask: dash.dataMask
    property string inputsText: Lib.coalesce(row.a_inputs)
    property string rawInputsText: Lib.coalesce(row.a_inputs_raw)
    property bool hasObject: Number(row.tag) > 0
    // The widest one-line row shown: the dock is made at least this wide,
    // so that no time or value is cut (the address wraps instead).
    readonly property real neededWidth: dataColumn.anchors.leftMargin + dataColumn.anchors.rightMargin
        + Math.max(timeLine.visible ? timeLine.neededWidth : 0,
                   movingLine.visible ? movingLine.neededWidth : 0,
                   coordinatesLine.visible ? coordinatesLine.neededWidth : 0,
                   inputsLine.visible ? inputsLine.neededWidth : 0,
                   rawInputsLine.visible ? rawInputsLine.neededWidth : 0)

    // The lines are styled text: every part made of data (what the server
    // sent, times and durations such as "<1 мин") is shown as it stands.
    function escaped(text) {
        return Lib.escapeMarkup(text);
    }

    function hasBit(bit) {
        return (mask & bit) !== 0;
    }

    function fillSensors() {
        sensorModel.clear();
        var sensors = dash.item.sensors;
        if (sensors === undefined || sensors === null)
            return;
        for (var i = 0; i < sensors.length; ++i) {
            var sensor = sensors[i];
            sensorModel.append({
                "name": Lib.coalesce(sensor.name),
                "value": sensor.value === undefined ? NaN : sensor.value,
                "hasValue": sensor.value !== undefined && sensor.value !== null,
                "message": Lib.coalesce(sensor.message),
                "color": sensor.color === undefined ? 0 : sensor.color
            });
        }
    }

    function formatValue(hasValue, value) {
        if (!hasValue)
            return "-";
        return Math.round(value) === value ? Lib.roundNumber(value, 0) : Lib.formatNumber(value, 2);
    }

    function updateTimes() {
        var row = dash.item;
        if (row.tm_event === undefined || row.tm_event <= 946684800) {
            timeLine.text = "<b>Время:</b> не определено";
            clock.stop();
        } else {
            var ago = Lib.agoTimeToString(row.tm_event);
            timeLine.text = "<b>Время:</b> "
                    + escaped(Lib.formatTime(Lib.toTime(row.tm_event), 'dd.MM.yy hh:mm:ss')
                              + (ago === "" ? "" : " (" + ago + ")"));
        }
        var moving = row.is_moving === 'true' ? " <b>Движется: </b>" : "<b>Стоит: </b>";
        var since = Number(row.tm_move);
        if (since > 0)
            moving += escaped(Lib.formatTime(Lib.toTime(since), 'dd.MM.yy hh:mm:ss')
                              + " (" + Lib.afterTimeToString(since) + ")");
        else
            moving += 'не определено';
        movingLine.text = moving;
    }

    ListModel {
        id: sensorModel
    }

    Timer {
        id: clock
        interval: 1000
        repeat: true
        running: true
        triggeredOnStart: true
        onTriggered: root.updateTimes()
    }

    Connections {
        target: dash
        function onItemChanged() {
            clock.restart();
            root.fillSensors();
        }
    }

    Component.onCompleted: {
        Lib.setCustomTimeZoneOffset(customTimeZoneOffset);
        fillSensors();
    }

    Rectangle {
        objectName: "noObjectPanel"
        anchors.fill: parent
        anchors.margins: 5
        visible: !root.hasObject
        border.color: "darkRed"
        Common.StyledText {
            anchors.centerIn: parent
            text: "<b>Объект не выбран</b>"
            textFormat: Text.StyledText
            horizontalAlignment: Text.AlignHCenter
        }
    }

    Column {
        id: dataColumn
        objectName: "dataColumn"
        visible: root.hasObject
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 5
        spacing: 0

        Common.Label {
            id: timeLine
            objectName: "timeLine"
            width: parent.width
            label.textFormat: Text.StyledText
            iconSource: "qrc:/qml/assets/clock-8-12.png"
            visible: root.hasBit(0x1)
        }
        Common.Label {
            id: movingLine
            objectName: "movingLine"
            width: parent.width
            label.textFormat: Text.StyledText
            iconSource: "qrc:/qml/assets/arrow-57-16.png"
            visible: root.hasBit(0x40)
        }
        Common.Label {
            id: addressLine
            objectName: "addressLine"
            width: parent.width
            label.textFormat: Text.StyledText
            iconSource: "qrc:/qml/assets/marker-12.png"
            visible: root.hasBit(0x2)
            text: "<b>Адрес:</b> " + (dash.address === undefined || dash.address === ""
                                      ? "Нет данных" : root.escaped(dash.address))
            label.wrapMode: Text.Wrap
            label.elide: Text.ElideNone
            height: label.implicitHeight + 3
        }
        Common.Label {
            id: coordinatesLine
            objectName: "coordinatesLine"
            width: parent.width
            label.textFormat: Text.StyledText
            iconSource: "qrc:/qml/assets/compass-3-12.png"
            visible: root.hasBit(0x4) && Lib.coalesce(root.row.lon) !== "" && Lib.coalesce(root.row.lat) !== ""
            text: "<b>Долгота:</b> " + root.escaped(Lib.coalesce(root.row.lon))
                  + " <b>Широта:</b> " + root.escaped(Lib.coalesce(root.row.lat))
        }
        Common.Label {
            id: inputsLine
            objectName: "inputsLine"
            width: parent.width
            label.textFormat: Text.StyledText
            iconSource: "qrc:/qml/assets/bar-chart-9-12.png"
            visible: root.hasBit(0x8) && root.inputsText !== ""
            text: "<b>Сост. входов:</b> " + root.escaped(root.inputsText)
        }
        Common.Label {
            id: rawInputsLine
            objectName: "rawInputsLine"
            width: parent.width
            label.textFormat: Text.StyledText
            iconSource: "qrc:/qml/assets/bar-chart-9-12.png"
            visible: root.hasBit(0x10) && root.rawInputsText !== ""
            text: "<b>Сост. входов (raw):</b> " + root.escaped(root.rawInputsText)
        }
    }

    TableView {
        id: sensorTable
        objectName: "sensorTable"
        visible: root.hasObject && root.hasBit(0x20)
        anchors.top: dataColumn.bottom
        anchors.topMargin: 5
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        anchors.bottomMargin: 5
        model: sensorModel

        TableViewColumn {
            role: "name"
            title: " Датчик"
            width: 150
            // The default cell reads markup in a name; a sensor's name is shown as it stands.
            delegate: Common.StyledText {
                objectName: "sensorName"
                text: Lib.coalesce(styleData.value)
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
        TableViewColumn {
            role: "value"
            title: " Значение"
            width: 60
            delegate: Common.StyledText {
                text: styleData.row >= 0 && styleData.row < sensorModel.count
                      ? root.formatValue(sensorModel.get(styleData.row).hasValue, styleData.value) : "-"
                color: styleData.row >= 0 && styleData.row < sensorModel.count
                       ? Lib.toColor(sensorModel.get(styleData.row).color) : "black"
                verticalAlignment: Text.AlignVCenter
            }
        }
        TableViewColumn {
            role: "message"
            title: " Описание"
            width: 120
            delegate: Common.StyledText {
                text: Lib.coalesce(styleData.value)
                color: styleData.row >= 0 && styleData.row < sensorModel.count
                       ? Lib.toColor(sensorModel.get(styleData.row).color) : "black"
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }
}
