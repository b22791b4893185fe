import QtQuick
import QtQuick.Templates as T
import Vexo

T.CheckBox {
    id: control

    readonly property bool ticked: checkState !== Qt.Unchecked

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
        radius: 3
        color: !control.ticked ? "transparent" : control.enabled ? Theme.c.accent : Theme.c.disabledFg
        border.width: 1
        border.color: control.ticked ? (control.enabled ? Theme.c.accent : Theme.c.disabledFg)
                                     : (control.enabled ? Theme.c.outline : Theme.c.divider)

        // The tick: a short and a long stroke.
        Item {
            anchors.fill: parent
            visible: control.checkState === Qt.Checked
            Rectangle {
                x: 4; y: 10; width: 6; height: 2.2; radius: 1
                rotation: 45; transformOrigin: Item.Left
                color: Theme.c.onAccent
                antialiasing: true
            }
            Rectangle {
                x: 7.6; y: 14.2; width: 10; height: 2.2; radius: 1
                rotation: -50; transformOrigin: Item.Left
                color: Theme.c.onAccent
                antialiasing: true
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 2
            visible: control.checkState === Qt.PartiallyChecked
            color: Theme.c.onAccent
        }
        Rectangle {
            anchors.centerIn: parent
            width: parent.width + 10
            height: parent.height + 10
            radius: 6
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
