import QtQuick
import Vexo

// The home page of the desktop root view until the desktop shell arrives.
Item {
    id: shell
    objectName: "homePage"

    Text {
        anchors.centerIn: parent
        text: "Vexo Player"
        color: Theme.c.text
        font.pixelSize: 32
    }
}
