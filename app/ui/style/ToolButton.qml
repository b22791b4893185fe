import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Vexo

// The icon button.
T.ToolButton {
    id: control

    readonly property color foreground: !enabled ? Theme.c.disabledFg
        : checked || highlighted ? Theme.c.accentText : Theme.c.text

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 8
    spacing: 6
    font.pixelSize: 14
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
        implicitWidth: Theme.theme.buttonHeight
        implicitHeight: Theme.theme.buttonHeight
        radius: Math.min(width, height) / 2
        color: "transparent"
        border.width: control.visualFocus ? 3 : 0
        border.color: Theme.c.focus
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.foreground
            opacity: !control.enabled ? 0 : control.down ? 0.14 : control.hovered ? 0.08 : 0
        }
    }
}
