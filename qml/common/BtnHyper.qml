import QtQuick 2.12

// Calls onBtnClicked(type, row) of the list it sits in; type 4 always reports row 0.
// A list that has onBtnPressed(type, row, button) decides at the press
// whether the click that follows counts (false: it does nothing).
Item {
    id: root
    property string text
    property string icon
    property int type: 0
    property bool checkable: false
    property bool checked: false
    property string checkedText: ""
    property string checkedIcon: ""
    // Whether the click of the press under way counts.
    property bool pressTaken: true

    // Rows that size to their texts read this.
    implicitWidth: label.x + label.implicitWidth + 4
    implicitHeight: Math.max(picture.implicitHeight, label.implicitHeight)

    Image {
        id: picture
        anchors.verticalCenter: parent.verticalCenter
        source: root.checked ? root.checkedIcon : root.icon
    }
    StyledText {
        id: label
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        text: root.checked ? root.checkedText : root.text
        color: area.pressed ? "red" : (area.containsMouse ? "blue" : "black")
        font.underline: area.containsMouse && !area.pressed
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onPressed: root.pressTaken = typeof onBtnPressed !== "function"
                                     || onBtnPressed(root.type, root.type === 4 ? 0 : index, root) !== false
        onClicked: {
            if (!root.pressTaken)
                return;
            if (root.checkable)
                root.checked = !root.checked;
            onBtnClicked(root.type, root.type === 4 ? 0 : index);
        }
    }
}
