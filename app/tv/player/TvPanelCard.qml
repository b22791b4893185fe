import QtQuick
import Vexo

// The message card of a side panel: one muted text, autofocus; OK closes the panel.
TvFocusable {
    id: card
    property string message: ""
    property QtObject panel: null
    width: parent ? parent.width : implicitWidth
    radius: TvScale.px(10)
    focusScale: 1.04
    autofocus: true
    text: message
    onSelect: if (panel) panel.cancel()
    Rectangle {
        implicitHeight: line.implicitHeight + 2 * TvScale.px(14)
        anchors.fill: parent
        radius: TvScale.px(10)
        color: card.focused ? Theme.c.surfaceHigh : Theme.c.surface
        TvText {
            id: line
            x: TvScale.px(14)
            y: TvScale.px(14)
            width: parent.width - 2 * TvScale.px(14)
            wrapMode: Text.WordWrap
            tvStyle: "tvLabel"
            color: Theme.c.textSecondary
            text: card.message
            Accessible.ignored: true
        }
    }
}
