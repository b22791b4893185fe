import QtQuick
import Vexo

// The box over the seek bar that previews a drag's target: the frame when one came, else the
// time large; the total below it.
Rectangle {
    id: box
    objectName: "seekPreview"
    // "data:" URL of the JPEG, or empty.
    property string frame: ""
    property real position: 0
    property real total: 0
    // 0 small, 1 medium, 2 large
    property int size: 1
    readonly property var heights: [63, 90, 126]
    readonly property var widths: [112, 160, 224]
    width: widths[Math.max(0, Math.min(2, size))]
    height: heights[Math.max(0, Math.min(2, size))]
    radius: 10
    clip: true
    color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.88)
    border.width: 1
    border.color: Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.32)

    function clock(ms) {
        var s = Math.max(0, Math.floor(ms / 1000))
        var h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), sec = s % 60
        var mm = (m < 10 ? "0" : "") + m, ss = (sec < 10 ? "0" : "") + sec
        return h > 0 ? h + ":" + mm + ":" + ss : mm + ":" + ss
    }

    Image {
        anchors.fill: parent
        visible: box.frame.length > 0
        source: box.frame
        fillMode: Image.PreserveAspectCrop
        cache: false
        asynchronous: false
    }
    Text {
        anchors.centerIn: parent
        visible: box.frame.length === 0
        text: box.clock(box.position)
        color: Theme.c.onScrim
        font.pixelSize: box.size === 0 ? 18 : 24
        font.weight: 700
        font.family: "monospace"
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        anchors.bottomMargin: 3
        height: band.implicitHeight + 4
        radius: 4
        color: box.frame.length > 0 ? Theme.c.scrim : "transparent"
        Text {
            id: band
            anchors.centerIn: parent
            text: box.frame.length > 0 ? box.clock(box.position) : box.total > 0 ? "/ " + box.clock(box.total) : ""
            color: Theme.c.onScrim
            font.pixelSize: 11
            font.family: "monospace"
        }
    }
}
