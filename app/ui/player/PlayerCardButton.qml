import QtQuick
import QtQuick.Controls
import Vexo

// A button of the cards over video: filled (the accent, semi-bold) or outlined (on-scrim text
// and an `onScrimMuted` border), at least 48 × 48 with corners of 10, and the player's focus
// mark (a 3 px on-scrim border) while it has the keyboard focus.
Button {
    id: control
    property bool filled: false
    // Drawn before the text (the skip-next mark of "Play now").
    property string glyph: ""
    readonly property color onScrim: Theme.c.onScrim
    readonly property color foreground: filled ? Theme.c.onAccent : onScrim
    implicitHeight: 48
    implicitWidth: Math.max(48, implicitContentWidth + leftPadding + rightPadding)
    horizontalPadding: 20
    font.pixelSize: 14
    font.weight: filled ? Font.DemiBold : Font.Medium

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Text {
                id: mark
                visible: control.glyph.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: control.glyph
                color: control.foreground
                font.pixelSize: 16
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                color: control.foreground
                font: control.font
                elide: Text.ElideRight
                width: Math.min(implicitWidth, control.availableWidth - (mark.visible ? mark.width + 6 : 0))
            }
        }
    }
    background: Rectangle {
        radius: 10
        color: control.filled ? Theme.c.accent : "transparent"
        border.width: control.visualFocus ? 3 : control.filled ? 0 : 1
        border.color: control.visualFocus ? control.onScrim
                                          : Qt.rgba(control.onScrim.r, control.onScrim.g, control.onScrim.b, 0.82)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.foreground
            opacity: control.down ? 0.14 : control.hovered ? 0.08 : 0
        }
    }
}
