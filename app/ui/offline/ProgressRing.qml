import QtQuick
import Vexo

// A determinate ring at `value` (0..1) in the accent colour; at 0 it spins as a busy sign.
Item {
    id: ring
    property real value: 0
    property real stroke: 2.2
    property color color: Theme.c.accent
    readonly property bool indeterminate: value <= 0
    implicitWidth: 18
    implicitHeight: 18
    Accessible.role: Accessible.ProgressBar

    Canvas {
        id: canvas
        anchors.fill: parent
        property real sweep: ring.indeterminate ? 0.28 : Math.min(1, ring.value)
        onSweepChanged: requestPaint()
        onWidthChanged: requestPaint()
        Connections {
            target: ring
            function onColorChanged() { canvas.requestPaint() }
        }
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = Math.min(width, height) / 2 - ring.stroke / 2
            ctx.lineWidth = ring.stroke
            ctx.lineCap = "round"
            ctx.strokeStyle = Qt.rgba(ring.color.r, ring.color.g, ring.color.b, 0.25)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = ring.color
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * sweep)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            running: ring.indeterminate && ring.visible
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
