import QtQuick 2.12

// Every text of the lists: server texts are never read as markup.
Text {
    renderType: Text.NativeRendering
    textFormat: Text.PlainText
    font.pointSize: fontSizeNormal
}
