import QtQuick
import Vexo

// The turning ring of a busy TV button: 22 design units, a 2.5 px stroke unless told otherwise.
Item {
    id: ring
    property color color: Theme.c.text
    property real stroke: 2.5
    implicitWidth: TvScale.px(22)
    implicitHeight: TvScale.px(22)

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = ring.stroke
            ctx.lineCap = "round"
            ctx.strokeStyle = ring.color
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, Math.min(width, height) / 2 - ring.stroke / 2 - 0.25, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        Connections {
            target: ring
            function onColorChanged() { canvas.requestPaint() }
            function onStrokeChanged() { canvas.requestPaint() }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: ring.visible
        }
    }
}
