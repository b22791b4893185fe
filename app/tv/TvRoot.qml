import QtQuick
import Vexo

// The TV root view until the TV shell arrives: the TV key map at the root and the TV scale
// following the window's width.
TvKeyMap {
    id: root
    readonly property string title: "Vexo Player"
    focus: true

    Binding {
        target: TvScale
        property: "screenWidth"
        value: root.width
        when: root.width > 0
    }

    Rectangle {
        anchors.fill: parent
        color: "#000000"

        Text {
            anchors.centerIn: parent
            text: root.title + " TV"
            color: "#ffffff"
            font.pixelSize: 40
        }
    }
}
