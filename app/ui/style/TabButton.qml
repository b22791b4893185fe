import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Vexo

T.TabButton {
    id: control

    readonly property color foreground: !enabled ? Theme.c.disabledFg
        : checked ? Theme.c.accentText : Theme.c.textSecondary

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 12
    spacing: 6
    font.pixelSize: 14
    font.weight: Font.DemiBold
    icon.width: 20
    icon.height: 20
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
        implicitHeight: Theme.theme.buttonHeight
        color: control.down ? Theme.alpha(Theme.c.text, 0.10) : control.hovered ? Theme.alpha(Theme.c.text, 0.05) : "transparent"
        border.width: control.visualFocus ? 3 : 0
        border.color: Theme.c.focus
    }
}
