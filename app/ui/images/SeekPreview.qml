import QtQuick
import Vexo

// The box over the progress bar that previews a seek: the frame at the target when there is
// one, else the target time; the seek amount as a badge.
Rectangle {
    id: box
    // A picture address (from the thumbnailer) or empty.
    property string thumbnail
    property real position: 0   // ms
    property real total: 0      // ms
    property var seekAmount: undefined  // seconds, signed
    // "small", "medium" or "large".
    property string size: "medium"
    property color scrimStrong: "#e6000000"
    property color onScrimTrack: "#3dffffff"
    readonly property int boxHeight: size === "small" ? 63 : size === "large" ? 126 : 90
    readonly property int boxWidth: size === "small" ? 112 : size === "large" ? 224 : 160
    readonly property bool hasThumb: thumbnail !== "" && frame.status === Image.Ready
    readonly property string badgeText: Cards.seekBadge(seekAmount)
    width: boxWidth
    height: boxHeight
    radius: 10
    clip: true
    color: scrimStrong
    border.width: 1
    border.color: onScrimTrack

    Image {
        id: frame
        anchors.fill: parent
        anchors.margins: 1
        source: box.thumbnail
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: false
        visible: status === Image.Ready
    }
    Text {
        objectName: "seekCentreTime"
        visible: !box.hasThumb
        anchors.centerIn: parent
        text: Feedback.formatDuration(box.position)
        color: Theme.c.onScrim
        font.pixelSize: box.size === "small" ? 18 : 24
        font.weight: Font.Bold
    }
    Rectangle {
        id: band
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 1
        height: bottomText.implicitHeight + 6
        color: box.hasThumb ? Theme.c.scrim : "transparent"
        Text {
            id: bottomText
            objectName: "seekBottomLine"
            anchors.centerIn: parent
            text: box.hasThumb ? Feedback.formatDuration(box.position)
                               : box.total > 0 ? "/ " + Feedback.formatDuration(box.total) : ""
            color: Theme.c.onScrim
            font.pixelSize: 11
            }
    }
    Rectangle {
        objectName: "seekBadge"
        visible: box.badgeText !== ""
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        width: badgeLabel.implicitWidth + 12
        height: badgeLabel.implicitHeight + 4
        radius: 10
        color: Theme.c.accent
        Text {
            id: badgeLabel
            anchors.centerIn: parent
            text: box.badgeText
            color: Theme.c.onAccent
            font.pixelSize: 11
            font.weight: Font.Bold
        }
    }
}
