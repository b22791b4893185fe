import QtQuick

// The TV root view until the TV shell arrives.
Rectangle {
    id: root
    readonly property string title: "Vexo Player"
    color: "#000000"

    Text {
        anchors.centerIn: parent
        text: root.title + " TV"
        color: "#ffffff"
        font.pixelSize: 40
    }
}
