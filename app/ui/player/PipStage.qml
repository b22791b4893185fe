import QtQuick
import QtQuick.Controls
import Vexo

// What the player shows while its video plays in the picture-in-picture window: a panel saying
// so with a way back, under a top bar with Back and the title.
Rectangle {
    id: stage
    objectName: "mpvPipStage"
    property string title: ""
    property color videoBg: "black"
    signal back()
    signal returnToPlayer()
    color: videoBg

    // Clicks and the wheel stay here, not on the video beneath.
    MouseArea {
        anchors.fill: parent
        onWheel: (wheel) => wheel.accepted = true
    }

    Flickable {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        height: Math.min(parent.height - 120, column.implicitHeight)
        contentHeight: column.implicitHeight
        clip: true
        Column {
            id: column
            width: parent.width
            spacing: 12
            // A picture with a small one in its corner.
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 36
                radius: 4
                color: "transparent"
                border.width: 3
                border.color: Theme.c.onScrim
                Accessible.ignored: true
                Rectangle {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 7
                    width: 18
                    height: 12
                    radius: 2
                    color: Theme.c.onScrim
                }
            }
            Label {
                objectName: "pipPlayingText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: T.t("Playing in Picture in Picture", "Resim İçinde Resim olarak oynatılıyor")
                color: Theme.c.onScrim
                font.pixelSize: 16
                font.weight: 600
                Accessible.role: Accessible.AlertMessage
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: T.t("Leaving the player closes the small window too.",
                          "Oynatıcıdan çıkarsanız küçük pencere de kapanır.")
                color: Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.7)
                font.pixelSize: 14
            }
            Item { width: 1; height: 4 }
            Button {
                objectName: "pipBackToPlayer"
                anchors.horizontalCenter: parent.horizontalCenter
                highlighted: true
                text: "\u2922  " + T.t("Back to the player", "Oynatıcıya dön")
                onClicked: stage.returnToPlayer()
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 88
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.88) }
            GradientStop { position: 1; color: "transparent" }
        }
        Row {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 12
            spacing: 4
            ChromeButton {
                objectName: "pipStageBack"
                glyph: "\u2190"
                tip: T.t("Back", "Geri")
                onClicked: stage.back()
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 60
                text: stage.title
                color: Theme.c.onScrim
                font.pixelSize: 16
                font.weight: 600
                elide: Text.ElideRight
            }
        }
    }
}
