import QtQuick 2.12
import QtQuick.Controls 2.12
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

    // The sensors in three columns under a header, drawn with plain items:
    // a name, its value and its message.
    Rectangle {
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
        border.color: "#b4b4b4"
        clip: true

        readonly property real nameWidth: 150
        readonly property real valueWidth: 60
        readonly property real messageWidth: Math.max(120, width - 2 - nameWidth - valueWidth)
        readonly property int rowHeight: Math.ceil(cellFont.height) + 6

        FontMetrics {
            id: cellFont
            font.pointSize: fontSizeNormal
        }

        component HeaderCell: Rectangle {
            property alias text: title.text
            height: sensorTable.rowHeight
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#fbfbfb" }
                GradientStop { position: 1.0; color: "#e8e8e8" }
            }
            Common.StyledText {
                id: title
                anchors.fill: parent
                anchors.leftMargin: 2
                anchors.rightMargin: 2
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: "#c8c8c8" }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#c8c8c8" }
        }

        Row {
            id: sensorHeader
            x: 1
            y: 1
            HeaderCell { width: sensorTable.nameWidth; text: " Датчик" }
            HeaderCell { width: sensorTable.valueWidth; text: " Значение" }
            HeaderCell { width: sensorTable.messageWidth; text: " Описание" }
        }

        ListView {
            id: sensorList
            objectName: "sensorList"
            anchors.top: sensorHeader.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 1
            anchors.topMargin: 0
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sensorModel
            ScrollBar.vertical: ScrollBar { policy: sensorList.contentHeight > sensorList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

            delegate: Rectangle {
                width: sensorList.width
                height: sensorTable.rowHeight
                color: index % 2 === 0 ? "white" : "#f5f5f5"
                readonly property color textColor: Lib.toColor(model.color)
                Row {
                    anchors.fill: parent
                    // The name is shown as it stands, whatever markup it holds.
                    Common.StyledText {
                        objectName: "sensorName"
                        width: sensorTable.nameWidth
                        height: parent.height
                        leftPadding: 2
                        text: Lib.coalesce(model.name)
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    Common.StyledText {
                        objectName: "sensorValue"
                        width: sensorTable.valueWidth
                        height: parent.height
                        leftPadding: 2
                        text: root.formatValue(model.hasValue, model.value)
                        textFormat: Text.PlainText
                        color: textColor
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    Common.StyledText {
                        objectName: "sensorMessage"
                        width: sensorTable.messageWidth
                        height: parent.height
                        leftPadding: 2
                        text: Lib.coalesce(model.message)
                        textFormat: Text.PlainText
                        color: textColor
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
