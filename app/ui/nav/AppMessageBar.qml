import QtQuick
import QtQuick.Controls
import Vexo.Nav

// The message line at the bottom of the window; a new message replaces the one shown.
Item {
    id: bar
    objectName: "appMessageBar"
    readonly property string text: shown ? AppMessages.text : ""
    property bool shown: false
    implicitHeight: 72
    height: implicitHeight
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    Connections {
        target: AppMessages
        function onChanged() {
            bar.shown = AppMessages.text.length > 0
            if (bar.shown)
                hideTimer.restart()
            else
                hideTimer.stop()
        }
    }
    Timer {
        id: hideTimer
        interval: Math.max(1, AppMessages.durationMs)
        onTriggered: bar.shown = false
    }

    Pane {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(560, bar.width - 32)
        padding: 14
        Label {
            objectName: "appMessageText"
            width: parent.width
            text: AppMessages.text
            wrapMode: Text.Wrap
        }
    }
}
