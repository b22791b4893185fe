import QtQuick
import Vexo

// A security code of a transfer on the TV, large, with what to do with it; the sending device
// shows the same one, so the user compares the two screens.
Rectangle {
    id: tile
    property string title
    property string code
    property string hint
    readonly property real pad: TvScale.px(20)

    implicitHeight: column.implicitHeight + 2 * TvScale.px(14)
    height: implicitHeight
    radius: TvScale.px(14)
    color: Theme.c.surfaceHigh
    border.width: 2
    border.color: Theme.c.outline
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ": " + code + ". " + hint

    Column {
        id: column
        x: tile.pad
        y: TvScale.px(14)
        width: tile.width - 2 * tile.pad
        spacing: TvScale.px(4)
        TvText {
            tvStyle: "tvSecondary"
            text: tile.title
            Accessible.ignored: true
        }
        TvText {
            objectName: tile.objectName + "Text"
            tvStyle: "tvTitleLg"
            font.letterSpacing: 2
            text: tile.code
            Accessible.ignored: true
        }
        TvText {
            objectName: tile.objectName + "Hint"
            width: column.width
            wrapMode: Text.Wrap
            tvStyle: "tvSecondary"
            text: tile.hint
            Accessible.ignored: true
        }
    }
}
