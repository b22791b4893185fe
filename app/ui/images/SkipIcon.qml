import QtQuick
import Vexo

// The glyph of a skip button: a circular arrow (clockwise for forward) with the seconds inside.
Item {
    id: icon
    property int seconds: 10
    property bool forward: false
    property real size: 24
    property color color: Theme.c.text
    // 5, 10 and 30 have the icon set's own glyphs; other numbers are drawn over the plain arrow.
    readonly property bool stock: seconds === 5 || seconds === 10 || seconds === 30
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Canvas {
        id: arrow
        anchors.fill: parent
        transform: Scale { origin.x: icon.size / 2; xScale: icon.forward ? -1 : 1 }
        onPaint: {
            const ctx = getContext("2d")
            const s = icon.size
            ctx.reset()
            ctx.strokeStyle = icon.color
            ctx.fillStyle = icon.color
            ctx.lineWidth = Math.max(1.5, s / 12)
            ctx.lineCap = "round"
            // A counter-clockwise arc open at the top left, with its arrow head.
            ctx.beginPath()
            ctx.arc(s / 2, s * 0.54, s * 0.36, -Math.PI * 0.55, Math.PI * 1.15, false)
            ctx.stroke()
            ctx.beginPath()
            const hx = s * 0.5, hy = s * 0.18
            ctx.moveTo(hx + s * 0.02, hy - s * 0.14)
            ctx.lineTo(hx - s * 0.17, hy)
            ctx.lineTo(hx + s * 0.02, hy + s * 0.14)
            ctx.closePath()
            ctx.fill()
        }
        Connections {
            target: icon
            function onColorChanged() { arrow.requestPaint() }
            function onSizeChanged() { arrow.requestPaint() }
        }
    }
    Text {
        objectName: "skipSeconds"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: icon.size * 0.12
        text: String(icon.seconds)
        color: icon.color
        font.pixelSize: Math.max(1, icon.size * 0.3)
        font.weight: Font.Bold
        lineHeight: 1.0
    }
}
