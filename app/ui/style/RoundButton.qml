import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Vexo

// The floating action button.
T.RoundButton {
    id: control

    readonly property color foreground: enabled ? Theme.c.onAccent : Theme.c.disabledFg

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 16
    spacing: 8
    font.pixelSize: 14
    font.weight: Font.DemiBold
    icon.width: 24
    icon.height: 24
    icon.color: foreground

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.foreground
    }

    background: Rectangle {
        implicitWidth: 56
        implicitHeight: 56
        radius: control.radius >= 0 ? control.radius : Math.min(width, height) / 2
        color: control.enabled ? Theme.c.accent : Theme.c.disabledFill
        border.width: control.visualFocus ? 3 : 0
        border.color: Theme.c.focus
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.foreground
            opacity: control.down ? 0.14 : control.hovered ? 0.08 : 0
        }
    }
}
