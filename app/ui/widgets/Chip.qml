import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Vexo

// A filter chip: `checked` is the selected look.
T.AbstractButton {
    id: chip
    checkable: true
    // Whether the selected look carries a check mark in front of the text.
    property bool checkMark: true

    readonly property color foreground: enabled ? Theme.c.text : Theme.c.disabledFg

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    horizontalPadding: 12
    spacing: 6
    font.pixelSize: 14
    icon.width: 18
    icon.height: 18
    icon.color: foreground

    contentItem: IconLabel {
        spacing: chip.spacing
        display: chip.display
        icon: chip.icon
        text: (chip.checked && chip.checkMark ? "\u2713 " : "") + chip.text
        font: chip.font
        color: chip.foreground
    }

    background: Rectangle {
        implicitHeight: 32
        radius: 8
        color: !chip.enabled ? Theme.c.disabledFill : chip.checked ? Theme.c.selectedFill : Theme.c.surfaceHigh
        border.width: chip.visualFocus ? 3 : chip.checked ? 1.5 : 1
        border.color: chip.visualFocus ? Theme.c.focus : chip.checked ? Theme.c.accent : Theme.c.divider
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: chip.foreground
            opacity: !chip.enabled ? 0 : chip.down ? 0.12 : chip.hovered ? 0.06 : 0
        }
    }
}
