import QtQuick
import Vexo

// A small count or word on the accent.
Rectangle {
    id: badge
    property string text
    implicitWidth: Math.max(height, label.implicitWidth + 10)
    implicitHeight: 18
    radius: height / 2
    color: Theme.c.accent
    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        color: Theme.c.onAccent
        font.pixelSize: 11
        font.weight: Font.Bold
    }
}
