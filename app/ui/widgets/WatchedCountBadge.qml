import QtQuick
import Vexo

// "3/10" over the poster of a partly watched series.
Rectangle {
    id: badge
    objectName: "watchedCount"
    property int watched: 0
    property int total: 0
    property real fontSize: 11
    // The user's text scaling, clamped so the badge never grows past 1.3 times.
    property real textScale: 1
    property color scrim: Theme.c.scrim
    property color scrimInk: Theme.c.onScrim
    readonly property real scaledSize: fontSize * Math.min(textScale, 1.3)
    width: label.implicitWidth + 0.9 * fontSize
    height: label.implicitHeight + 0.24 * fontSize
    radius: 4
    color: scrim
    Accessible.ignored: true

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.watched + "/" + badge.total
        color: badge.scrimInk
        font.pixelSize: badge.scaledSize
        font.weight: Font.Bold
        lineHeight: 1.2
    }
}
