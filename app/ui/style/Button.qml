import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Vexo

// Three looks: `highlighted` is the filled button, `flat` the text button, otherwise outlined.
// `Theme.destructive` turns a filled button into the error colours.
T.Button {
    id: control

    readonly property bool filled: highlighted
    readonly property bool danger: control.Theme.destructive && filled
    readonly property color foreground: !enabled ? Theme.c.disabledFg
        : danger ? Theme.theme.scheme.onError
        : filled ? Theme.c.onAccent
        : flat ? Theme.c.accentText
        : Theme.c.text

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 8
    horizontalPadding: flat ? 12 : 20
    spacing: 8
    font.pixelSize: 14
    font.weight: filled || flat ? Font.DemiBold : Font.Medium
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
        implicitWidth: Theme.theme.buttonHeight
        implicitHeight: Theme.theme.buttonHeight
        radius: 10
        color: !control.filled ? "transparent"
            : !control.enabled ? Theme.c.disabledFill
            : control.danger ? Theme.theme.scheme.error
            : Theme.c.accent
        border.width: control.visualFocus ? 3 : (!control.filled && !control.flat ? 1 : 0)
        border.color: control.visualFocus ? Theme.c.focus : control.enabled ? Theme.c.outline : Theme.c.divider

        // Hover and press: a veil of the foreground colour.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.foreground
            opacity: !control.enabled ? 0 : control.down ? 0.14 : control.hovered ? 0.08 : 0
        }
    }
}
