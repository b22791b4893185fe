import QtQuick

// The desktop root view until the shell arrives.
Rectangle {
    id: root
    readonly property string title: "Vexo Player"
    color: "#0b0d12"

    Text {
        anchors.centerIn: parent
        text: root.title
        color: "#e8eaf0"
        font.pixelSize: 32
    }
}
