import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Vexo

// A list row; `highlighted` is the selected row.
T.ItemDelegate {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 12
    horizontalPadding: 16
    spacing: 16
    font.pixelSize: 14
    icon.width: 24
    icon.height: 24
    icon.color: enabled ? Theme.c.textSecondary : Theme.c.disabledFg

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: control.display === IconLabel.IconOnly || control.display === IconLabel.TextUnderIcon ? Qt.AlignCenter : Qt.AlignLeft
        icon: control.icon
        text: control.text
        font: control.font
        color: control.enabled ? Theme.c.text : Theme.c.disabledFg
    }

    background: Rectangle {
        implicitWidth: 100
        implicitHeight: Theme.theme.buttonHeight
        color: control.highlighted ? Theme.c.selectedFill
             : control.down ? Theme.alpha(Theme.c.text, 0.12)
             : control.hovered ? Theme.alpha(Theme.c.text, 0.06) : "transparent"
        border.width: control.visualFocus ? 3 : 0
        border.color: Theme.c.focus
    }
}
