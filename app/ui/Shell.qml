import QtQuick

// The home page of the desktop root view until the desktop shell arrives.
Item {
    id: shell
    objectName: "homePage"
    property color textColor: "#f4f4f5"

    Text {
        anchors.centerIn: parent
        text: "Vexo Player"
        color: shell.textColor
        font.pixelSize: 32
    }
}
