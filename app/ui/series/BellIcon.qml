import QtQuick

// The follow bell, drawn: the fonts the app ships have no bell character. Ringing adds the two
// sound arcs beside it.
Canvas {
    id: bell
    objectName: "bellIcon"
    property color color: "white"
    property bool ringing: false
    implicitWidth: 22
    implicitHeight: 22
    onColorChanged: requestPaint()
    onRingingChanged: requestPaint()
    onPaint: {
        var ctx = getContext("2d")
        var s = Math.min(width, height) / 24
        ctx.reset()
        ctx.save()
        ctx.translate((width - 24 * s) / 2, (height - 24 * s) / 2)
        ctx.scale(s, s)
        ctx.strokeStyle = bell.color
        ctx.fillStyle = bell.color
        ctx.lineWidth = 1.8
        ctx.lineJoin = "round"
        ctx.lineCap = "round"
        // The body: a dome over flaring sides and a rim.
        ctx.beginPath()
        ctx.moveTo(5, 17)
        ctx.lineTo(19, 17)
        ctx.quadraticCurveTo(17, 15, 17, 11)
        ctx.bezierCurveTo(17, 7, 15, 4.5, 12, 4.5)
        ctx.bezierCurveTo(9, 4.5, 7, 7, 7, 11)
        ctx.quadraticCurveTo(7, 15, 5, 17)
        ctx.closePath()
        if (bell.ringing)
            ctx.fill()
        else
            ctx.stroke()
        // The clapper.
        ctx.beginPath()
        ctx.arc(12, 19.3, 1.8, 0, Math.PI)
        ctx.stroke()
        if (bell.ringing) {
            ctx.beginPath()
            ctx.arc(12, 11, 9.5, Math.PI * 1.05, Math.PI * 1.3)
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(12, 11, 9.5, Math.PI * 1.7, Math.PI * 1.95)
            ctx.stroke()
        }
        ctx.restore()
    }
}
