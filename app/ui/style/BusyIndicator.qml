import QtQuick
import QtQuick.Templates as T
import Vexo

// The circular progress indicator: an accent arc on a transparent track.
T.BusyIndicator {
    id: control

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 4

    contentItem: Item {
        implicitWidth: 36
        implicitHeight: 36
        opacity: control.running ? 1 : 0
        Behavior on opacity { OpacityAnimator { duration: 200 } }

        Canvas {
            id: arc
            anchors.fill: parent
            readonly property color tone: Theme.c.accent
            onToneChanged: requestPaint()
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                var r = Math.min(width, height) / 2 - 2.5
                ctx.lineWidth = 4
                ctx.lineCap = "round"
                ctx.strokeStyle = arc.tone
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.4)
                ctx.stroke()
            }
            RotationAnimator on rotation {
                running: control.visible && control.running
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
            }
        }
    }
}
