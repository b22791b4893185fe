import QtQuick
import QtQuick.Controls
import Vexo

// The up-next offer at the bottom right: a picture, "Up next", the title, the episode line and
// "Starts in N s" beside a ring that empties with the count and holds the seconds left; below,
// Cancel and Play now side by side. A tap anywhere on the card plays.
Rectangle {
    id: card
    objectName: "nextUpCard"
    property string title: ""
    property string subtitle: ""
    property string picture: ""
    property int secondsLeft: 10
    property int total: 10
    // The play button takes the focus when the card came at the end of the title.
    property bool focusPlay: false
    signal play()
    signal cancel()
    readonly property color onScrim: Theme.c.onScrim
    readonly property color muted: Qt.rgba(onScrim.r, onScrim.g, onScrim.b, 0.82)
    readonly property color track: Qt.rgba(onScrim.r, onScrim.g, onScrim.b, 0.32)
    width: Math.min(380, parent ? parent.width - 32 : 380)
    implicitHeight: content.implicitHeight + 28
    height: implicitHeight
    radius: 14
    color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.88)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: T.t("Up next", "Sıradaki") + ": " + title

    // Under the buttons: the rest of the card plays.
    TapHandler {
        objectName: "nextUpCardTap"
        onTapped: card.play()
    }

    Column {
        id: content
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 12
        Row {
            width: parent.width
            spacing: 12
            Rectangle {
                visible: card.picture.length > 0
                width: 56
                height: 84
                radius: 6
                color: card.track
                clip: true
                NetImage {
                    anchors.fill: parent
                    radius: 6
                    source: card.picture
                    decodeWidth: 56
                    fillMode: Image.PreserveAspectCrop
                }
            }
            Column {
                width: parent.width - (card.picture.length > 0 ? 68 : 0) - ring.width - 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Label {
                    text: T.t("Up next", "Sıradaki")
                    color: card.muted
                    font.pixelSize: 12
                }
                Label {
                    objectName: "nextUpTitle"
                    width: parent.width
                    text: card.title
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: card.onScrim
                    font.pixelSize: 15
                    font.weight: 600
                }
                Label {
                    objectName: "nextUpSubtitle"
                    width: parent.width
                    visible: card.subtitle.length > 0
                    text: card.subtitle
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: card.onScrim
                    font.pixelSize: 13
                }
                Label {
                    objectName: "nextUpCountdown"
                    width: parent.width
                    text: T.t("Starts in " + card.secondsLeft + " s", card.secondsLeft + " sn içinde başlıyor")
                    color: card.muted
                    font.pixelSize: 12
                }
            }
            // The countdown ring: seconds left of the total, the number in its centre.
            Item {
                id: ring
                objectName: "nextUpRing"
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                readonly property real share: card.total > 0 ? Math.max(0, Math.min(1, card.secondsLeft / card.total)) : 0
                Canvas {
                    id: arc
                    anchors.fill: parent
                    property real share: ring.share
                    onShareChanged: requestPaint()
                    onPaint: {
                        var g = getContext("2d")
                        g.reset()
                        g.lineWidth = 3
                        g.strokeStyle = card.track
                        g.beginPath()
                        g.arc(20, 20, 18.5, 0, 2 * Math.PI)
                        g.stroke()
                        if (share > 0) {
                            g.strokeStyle = Theme.c.accent
                            g.beginPath()
                            g.arc(20, 20, 18.5, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * share)
                            g.stroke()
                        }
                    }
                }
                Text {
                    objectName: "nextUpRingSeconds"
                    anchors.centerIn: parent
                    text: card.secondsLeft
                    color: card.onScrim
                    font.pixelSize: 14
                    font.bold: true
                }
            }
        }
        Row {
            width: parent.width
            spacing: 8
            PlayerCardButton {
                objectName: "nextUpCancel"
                width: (parent.width - 8) / 2
                text: T.t("Cancel", "Vazgeç")
                onClicked: card.cancel()
            }
            PlayerCardButton {
                id: playButton
                objectName: "nextUpPlay"
                width: (parent.width - 8) / 2
                filled: true
                glyph: "\u21E5"
                text: T.t("Play now", "Şimdi oynat")
                // Only while shown: a hidden button must not hold the player's keys.
                focus: card.focusPlay && card.visible
                onClicked: card.play()
            }
        }
    }
    onVisibleChanged: {
        if (visible && focusPlay)
            playButton.forceActiveFocus()
        else if (!visible && playButton.activeFocus)
            playButton.focus = false
    }
}
