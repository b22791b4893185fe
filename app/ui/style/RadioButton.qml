import QtQuick
import QtQuick.Templates as T
import Vexo

T.RadioButton {
    id: control

    readonly property color ring: !enabled ? Theme.c.disabledFg : checked ? Theme.c.accent : Theme.c.outline

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 8
    spacing: 12
    font.pixelSize: 14

    indicator: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: control.ring

        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            color: control.ring
            visible: control.checked
        }
        Rectangle {
            anchors.centerIn: parent
            width: parent.width + 10
            height: parent.height + 10
            radius: width / 2
            color: "transparent"
            border.width: 3
            border.color: Theme.c.focus
            visible: control.visualFocus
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
