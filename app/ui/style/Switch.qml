import QtQuick
import QtQuick.Templates as T
import Vexo

T.Switch {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 6
    spacing: 12
    font.pixelSize: 14

    indicator: Rectangle {
        implicitWidth: 52
        implicitHeight: 32
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        opacity: control.enabled ? 1 : 0.38
        color: control.checked ? Theme.c.accent : Theme.c.surfaceHigher
        border.width: control.visualFocus ? 3 : (control.checked ? 0 : 2)
        border.color: control.visualFocus ? Theme.c.focus : Theme.c.outline

        Rectangle {
            property real edge: control.checked || control.down ? 24 : 16
            width: edge
            height: edge
            radius: edge / 2
            y: (parent.height - height) / 2
            x: control.checked ? parent.width - width - 4 : 8 - (edge - 16) / 2
            color: control.checked ? Theme.c.onAccent : Theme.c.textSecondary
            Behavior on x { NumberAnimation { duration: 120 } }
            Behavior on edge { NumberAnimation { duration: 120 } }
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? Theme.c.text : Theme.c.disabledFg
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
