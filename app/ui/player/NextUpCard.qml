import QtQuick
import QtQuick.Controls
import Vexo

// The up-next offer at the bottom right: "Up next", the title, the episode line, a picture,
// "Starts in N s" with a ring that empties with the count, and play and cancel.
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
    width: Math.min(380, parent ? parent.width - 32 : 380)
    implicitHeight: row.implicitHeight + 28
    radius: 14
    color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.9)

    Row {
        id: row
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 12
        NetImage {
            visible: card.picture.length > 0
            width: 56
            height: 84
            radius: 6
            source: card.picture
            decodeWidth: 56
            fillMode: Image.PreserveAspectCrop
        }
        Column {
            width: parent.width - (card.picture.length > 0 ? 68 : 0)
            spacing: 4
            Label {
                text: T.t("Up next", "Sıradaki")
                color: Theme.c.accentText
                font.pixelSize: 12
                font.weight: 600
            }
            Label {
                objectName: "nextUpTitle"
                width: parent.width
                text: card.title
                elide: Text.ElideRight
                color: Theme.c.onScrim
                font.pixelSize: 15
                font.weight: 600
            }
            Label {
                width: parent.width
                visible: card.subtitle.length > 0
                text: card.subtitle
                elide: Text.ElideRight
                color: Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.8)
                font.pixelSize: 12
            }
            Row {
                spacing: 8
                Canvas {
                    id: ring
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                    property real share: card.total > 0 ? card.secondsLeft / card.total : 0
                    onShareChanged: requestPaint()
                    onPaint: {
                        var g = getContext("2d")
                        g.reset()
                        g.lineWidth = 2.5
                        g.strokeStyle = Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.25)
                        g.beginPath()
                        g.arc(9, 9, 7, 0, 2 * Math.PI)
                        g.stroke()
                        g.strokeStyle = Theme.c.accent
                        g.beginPath()
                        g.arc(9, 9, 7, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * share)
                        g.stroke()
                    }
                }
                Label {
                    objectName: "nextUpCountdown"
                    anchors.verticalCenter: parent.verticalCenter
                    text: T.t("Starts in ", "Başlıyor: ") + card.secondsLeft + " s"
                    color: Theme.c.onScrim
                    font.pixelSize: 12
                }
            }
            Row {
                spacing: 8
                Button {
                    id: playButton
                    objectName: "nextUpPlay"
                    text: T.t("Play", "Oynat")
                    highlighted: true
                    focus: card.focusPlay
                    onClicked: card.play()
                }
                Button {
                    objectName: "nextUpCancel"
                    text: T.t("Cancel", "İptal")
                    flat: true
                    onClicked: card.cancel()
                }
            }
        }
    }
    onVisibleChanged: if (visible && focusPlay) playButton.forceActiveFocus()
}
