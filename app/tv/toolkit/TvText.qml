import QtQuick
import Vexo

// Text in one of the TV styles, by name ("tvBody", "tvTitle", ...), coloured from the palette.
Text {
    id: text
    property string tvStyle: "tvBody"
    readonly property var tvStyleInfo: TvMetrics.style(tvStyle)

    font.pixelSize: TvScale.px(tvStyleInfo.size)
    font.weight: tvStyleInfo.weight > 0 ? tvStyleInfo.weight : Font.Normal
    color: tvStyleInfo.secondary ? Theme.c.textSecondary : Theme.c.text
    lineHeightMode: Text.ProportionalHeight
    lineHeight: tvStyleInfo.lineHeight > 0 ? tvStyleInfo.lineHeight : 1
}
