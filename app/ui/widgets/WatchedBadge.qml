import QtQuick
import Vexo

// The round check laid over a watched poster.
Rectangle {
    id: badge
    objectName: "watchedBadge"
    property real size: 14
    property color scrim: Theme.c.scrim
    property color scrimInk: Theme.c.onScrim
    width: size * 1.4
    height: width
    radius: width / 2
    color: scrim
    Accessible.ignored: true

    ShellGlyph {
        anchors.centerIn: parent
        name: "check_circle"
        size: badge.size * 0.8
        color: badge.scrimInk
    }
}
