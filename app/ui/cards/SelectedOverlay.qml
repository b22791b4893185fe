import QtQuick
import Vexo

// Laid over a selected card: a dimmed face, an accent ring and a round check.
Rectangle {
    id: overlay
    property real size: 30
    radius: 10
    color: Theme.alpha(Theme.c.scrim, 0.45)
    border.width: 3
    border.color: Theme.c.accent
    Accessible.ignored: true
    Rectangle {
        anchors.centerIn: parent
        width: overlay.size
        height: width
        radius: width / 2
        color: "transparent"
        border.width: Math.max(2, overlay.size / 12)
        border.color: Theme.c.onScrim
        Text {
            anchors.centerIn: parent
            text: "\u2713"
            color: Theme.c.onScrim
            font.pixelSize: overlay.size * 0.6
            font.weight: Font.Bold
        }
    }
}
