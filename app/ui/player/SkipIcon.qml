import QtQuick
import Vexo

// The skip glyph: a circular arrow with the seconds inside, turning back or forward.
Item {
    id: icon
    property int seconds: 5
    property bool forward: true
    property real size: 30
    property color color: Theme.c.onScrim
    implicitWidth: size
    implicitHeight: size
    Text {
        anchors.centerIn: parent
        text: icon.forward ? "\u21BB" : "\u21BA"
        color: icon.color
        font.pixelSize: icon.size
    }
    Text {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: icon.size * 0.04
        text: icon.seconds
        color: icon.color
        font.pixelSize: icon.size * 0.32
        font.weight: 700
    }
}
