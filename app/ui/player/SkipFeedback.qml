import QtQuick
import QtQuick.Controls
import Vexo

// The bubble a skip shows over the video: the direction and the chained total ("+15 s"),
// placed towards the side it skips to, fading out after a moment. It takes no input.
Rectangle {
    id: bubble
    objectName: "playerSkipFeedback"
    // A PlayerSeeking.
    property var seeking: null
    width: 132
    height: feedbackColumn.implicitHeight + 24
    radius: 14
    color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.88)
    x: (parent.width - width) / 2 * (1 + (bubble.seeking ? bubble.seeking.feedbackAlign : 0))
    y: (parent.height - height) / 2
    opacity: !!bubble.seeking && bubble.seeking.feedbackVisible ? 1 : 0
    visible: opacity > 0
    enabled: false
    Behavior on opacity { NumberAnimation { duration: 200 } }
    Column {
        id: feedbackColumn
        anchors.centerIn: parent
        spacing: 4
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: !!bubble.seeking && bubble.seeking.feedbackBack ? "\u00AB" : "\u00BB"
            color: Theme.c.onScrim
            font.pixelSize: 34
        }
        Text {
            objectName: "playerSkipFeedbackText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: bubble.seeking ? bubble.seeking.feedbackText : ""
            color: Theme.c.onScrim
            font.pixelSize: 15
            font.weight: 600
            font.family: "monospace"
        }
    }
}
