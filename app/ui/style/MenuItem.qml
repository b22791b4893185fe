import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Vexo

T.MenuItem {
    id: control

    readonly property color foreground: enabled ? Theme.c.text : Theme.c.disabledFg

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 8
    horizontalPadding: 16
    spacing: 12
    font.pixelSize: 14
    icon.width: 20
    icon.height: 20
    icon.color: enabled ? Theme.c.textSecondary : Theme.c.disabledFg

    contentItem: IconLabel {
        readonly property real arrowPadding: control.subMenu && control.arrow ? control.arrow.width + control.spacing : 0
        readonly property real indicatorPadding: control.checkable && control.indicator ? control.indicator.width + control.spacing : 0
        leftPadding: !control.mirrored ? indicatorPadding : arrowPadding
        rightPadding: control.mirrored ? indicatorPadding : arrowPadding
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: Qt.AlignLeft
        icon: control.icon
        text: control.text
        font: control.font
        color: control.foreground
    }

    indicator: Text {
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        visible: control.checkable
        text: control.checked ? "\u2713" : ""
        width: 16
        color: Theme.c.accentText
        font.pixelSize: 16
        font.weight: Font.Bold
    }

    arrow: Text {
        x: control.mirrored ? control.leftPadding : control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        visible: control.subMenu
        text: control.mirrored ? "\u2039" : "\u203A"
        color: control.foreground
        font.pixelSize: 20
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: Theme.theme.buttonHeight
        color: control.down ? Theme.alpha(Theme.c.text, 0.12)
             : control.highlighted || control.hovered ? Theme.alpha(Theme.c.text, 0.07) : "transparent"
        border.width: control.visualFocus ? 3 : 0
        border.color: Theme.c.focus
    }
}
