import QtQuick
import QtQuick.Controls
import Vexo

// A security code of a transfer, large, beside what to do with it. Both sides show the same tile,
// so the user compares one with the other.
Rectangle {
    id: tile
    property string title
    property string code
    property string hint
    // Where the instruction has too little room beside the code, it goes under it.
    readonly property bool side: width - codeColumn.implicitWidth - 52 >= 260

    implicitHeight: (side ? Math.max(codeColumn.implicitHeight, hintText.implicitHeight) : codeColumn.implicitHeight + 10 + hintText.implicitHeight) + 28
    radius: 12
    color: Theme.c.surfaceHigh
    border.width: 1
    border.color: Theme.c.outline
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ": " + code + ". " + hint

    Column {
        id: codeColumn
        x: 16
        y: tile.side ? (tile.height - implicitHeight) / 2 : 14
        spacing: 2
        Label {
            text: tile.title
            color: Theme.c.textSecondary
            font.pixelSize: 13
            Accessible.ignored: true
        }
        Label {
            objectName: tile.objectName + "Text"
            text: tile.code
            color: Theme.c.text
            font.pixelSize: 30
            font.weight: Font.Bold
            font.letterSpacing: 2
            Accessible.ignored: true
        }
    }
    Label {
        id: hintText
        objectName: tile.objectName + "Hint"
        x: tile.side ? codeColumn.x + codeColumn.width + 20 : 16
        y: tile.side ? (tile.height - implicitHeight) / 2 : codeColumn.y + codeColumn.implicitHeight + 10
        width: tile.side ? tile.width - x - 16 : tile.width - 32
        wrapMode: Text.Wrap
        text: tile.hint
        color: Theme.c.text
        font.pixelSize: 14
        Accessible.ignored: true
    }
}
