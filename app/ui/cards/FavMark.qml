import QtQuick
import Vexo

// The heart of a favourite, on a round scrim.
Rectangle {
    id: mark
    property real size: 14
    width: size + 6
    height: width
    radius: width / 2
    color: Theme.c.scrim
    Accessible.ignored: true
    Text {
        anchors.centerIn: parent
        text: "\u2665"
        color: "#fb7185"
        font.pixelSize: mark.size
        Accessible.ignored: true
    }
}
