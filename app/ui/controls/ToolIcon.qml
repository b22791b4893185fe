import QtQuick
import QtQuick.Controls
import Vexo

// The square toolbar button: a 22 px glyph, a tooltip, and for a toggle that is on a filled
// background with an accent border. Keyboard focus draws the 3 px focus border instead.
ToolButton {
    id: control
    property string glyph: ""
    property string tip: ""
    property color glyphColor: Theme.c.text
    implicitWidth: 48
    implicitHeight: 48
    focusPolicy: Qt.StrongFocus
    Accessible.name: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 500

    contentItem: ShellGlyph {
        name: control.glyph
        size: 22
        color: control.glyphColor
    }
    background: Rectangle {
        radius: 12
        color: control.highlighted ? Theme.c.selectedFill
             : control.down || control.hovered ? Theme.c.surfaceHigh : "transparent"
        border.width: control.visualFocus ? 3 : control.highlighted ? 1.5 : 0
        border.color: control.visualFocus ? Theme.c.focus : Theme.c.accent
    }
}
