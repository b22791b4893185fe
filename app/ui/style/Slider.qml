import QtQuick
import QtQuick.Templates as T
import Vexo

T.Slider {
    id: control

    readonly property color tone: enabled ? Theme.c.accent : Theme.c.disabledFg

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitHandleWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitHandleHeight + topPadding + bottomPadding)
    padding: 10

    handle: Item {
        x: control.leftPadding + (control.horizontal ? control.visualPosition * (control.availableWidth - width)
                                                      : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2
                                                     : control.visualPosition * (control.availableHeight - height))
        implicitWidth: 20
        implicitHeight: 20

        // The touch halo.
        Rectangle {
            anchors.centerIn: parent
            width: 40
            height: 40
            radius: 20
            color: Theme.c.accentSoft
            visible: control.enabled && (control.pressed || control.hovered || control.visualFocus)
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: control.tone
        }
        Rectangle {
            anchors.centerIn: parent
            width: 30
            height: 30
            radius: 15
            color: "transparent"
            border.width: 3
            border.color: Theme.c.focus
            visible: control.visualFocus
        }
        // The value bubble while dragging.
        Rectangle {
            visible: control.pressed && control.horizontal
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.top
            anchors.bottomMargin: 10
            width: bubble.implicitWidth + 16
            height: 26
            radius: 13
            color: Theme.c.surfaceHigher
            Text {
                id: bubble
                anchors.centerIn: parent
                text: Math.abs(control.to - control.from) <= 1 ? control.value.toFixed(2) : Math.round(control.value)
                color: Theme.c.text
                font.pixelSize: 12
            }
        }
    }

    background: Item {
        x: control.leftPadding + (control.horizontal ? 0 : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2 : 0)
        implicitWidth: control.horizontal ? 200 : 4
        implicitHeight: control.horizontal ? 4 : 200
        width: control.horizontal ? control.availableWidth : implicitWidth
        height: control.horizontal ? implicitHeight : control.availableHeight

        Rectangle {
            anchors.fill: parent
            radius: 2
            color: Theme.c.surfaceHigher
        }
        Rectangle {
            x: control.horizontal ? 0 : 0
            y: control.horizontal ? 0 : control.visualPosition * parent.height
            width: control.horizontal ? control.position * parent.width : parent.width
            height: control.horizontal ? parent.height : (1 - control.visualPosition) * parent.height
            radius: 2
            color: control.tone
        }
        // Ticks of a stepped slider.
        Repeater {
            model: control.snapMode !== T.Slider.NoSnap && control.stepSize > 0 && control.horizontal
                   ? Math.min(101, Math.floor(Math.abs(control.to - control.from) / control.stepSize) + 1) : 0
            Rectangle {
                readonly property real at: model.index / Math.max(1, (control.to - control.from) / control.stepSize)
                x: at * (parent.width - 2)
                y: (parent.height - 2) / 2
                width: 2
                height: 2
                radius: 1
                color: at <= control.position ? Theme.c.onAccent : Theme.c.textMuted
            }
        }
    }
}
