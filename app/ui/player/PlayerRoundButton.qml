import QtQuick
import QtQuick.Controls
import Vexo

// A round transport button of the player: a soft scrim circle around a 30-point glyph (44 when
// big), with its tooltip and the player's focus mark.
AbstractButton {
    id: control
    property string glyph: ""
    property string tip: ""
    property string label: ""
    property bool big: false
    // A skip glyph with its seconds: > 0 forward, < 0 back, 0 none.
    property int skipSeconds: 0
    readonly property real iconSize: big ? 44 : 30
    implicitWidth: iconSize + 2 * (big ? 14 : 10)
    implicitHeight: implicitWidth
    // Tab only: a click leaves the keys with the video.
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 500

    background: Rectangle {
        radius: width / 2
        color: control.down ? Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.75)
                            : Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, control.hovered ? 0.62 : 0.5)
        border.width: control.visualFocus ? 3 : 0
        border.color: Theme.c.onScrim
    }
    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: control.skipSeconds === 0
            text: control.glyph
            color: Theme.c.onScrim
            font.pixelSize: control.iconSize * 0.8
        }
        SkipIcon {
            anchors.centerIn: parent
            visible: control.skipSeconds !== 0
            seconds: Math.abs(control.skipSeconds)
            forward: control.skipSeconds > 0
            size: control.iconSize
        }
    }
}
