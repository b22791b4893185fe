import QtQuick
import QtQuick.Controls
import Vexo

// A button of the player's chrome over video: an on-scrim glyph at least 48 × 48, a tooltip,
// and the player's focus mark (a 3 px on-scrim border) while it has the keyboard focus.
ToolButton {
    id: control
    property string glyph: ""
    property string tip: ""
    property real glyphSize: 22
    implicitWidth: 48
    implicitHeight: 48
    // Tab only: a click leaves the keys with the video.
    focusPolicy: Qt.TabFocus
    Accessible.name: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 500

    contentItem: Text {
        text: control.glyph
        color: control.enabled ? Theme.c.onScrim : Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.32)
        font.pixelSize: control.glyphSize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 24
        color: control.down ? Qt.rgba(1, 1, 1, 0.18) : control.hovered ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
        border.width: control.visualFocus ? 3 : 0
        border.color: Theme.c.onScrim
    }
}
