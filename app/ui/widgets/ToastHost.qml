import QtQuick
import Vexo

// The window's message host: shows Feedback's current message as a floating bar at the bottom.
Item {
    id: host
    objectName: "toastHost"
    anchors.fill: parent
    z: 900

    Component.onCompleted: Feedback.attachToastHost()
    Component.onDestruction: Feedback.detachToastHost()

    Rectangle {
        id: bar
        objectName: "toast"
        visible: Feedback.toastShown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(560, host.width - 32)
        height: label.implicitHeight + 28
        radius: 8
        color: Feedback.toastError ? Theme.theme.scheme.errorContainer : Theme.c.surfaceHigher
        border.width: 1
        border.color: Theme.alpha(Theme.c.divider, 0.8)

        Text {
            id: label
            objectName: "toastText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            text: Feedback.toastText
            color: Feedback.toastError ? Theme.theme.scheme.onErrorContainer : Theme.c.text
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }

        // Each new message comes in afresh, even while the previous one is shown.
        Connections {
            target: Feedback
            function onToastChanged() {
                if (Feedback.toastShown)
                    entry.restart()
            }
        }
        NumberAnimation {
            id: entry
            target: bar
            property: "opacity"
            from: 0
            to: 1
            duration: 150
        }
    }
}
