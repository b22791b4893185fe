import QtQuick
import QtQuick.Controls
import Vexo

// The player's chrome: the top bar (back, title) and the bottom bar (play, channels, volume,
// what plays, the list, subtitles, audio, quality, the extra options and full screen), each on
// a gradient scrim. The pointer over a bar keeps the chrome from hiding.
Item {
    id: chrome
    objectName: "playerChrome"
    // A PlayerScreenModel.
    property var model: null
    // Buttons of other features (a tracks and options sheet) go in here, before full screen:
    // `extraButtons: [ ChromeButton { ... } ]`.
    property alias extraButtons: extras.data

    Rectangle {
        id: topBar
        objectName: "playerTopBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 88
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.88) }
            GradientStop { position: 1; color: "transparent" }
        }
        HoverHandler { onHoveredChanged: chrome.model.setOverBar(hovered) }
        Row {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 12
            spacing: 8
            ChromeButton {
                objectName: "playerBack"
                glyph: "\u2190"
                tip: T.t("Back", "Geri")
                onClicked: chrome.model.back()
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 60
                Label {
                    objectName: "playerTitle"
                    width: parent.width
                    text: chrome.model ? chrome.model.title : ""
                    color: Theme.c.onScrim
                    font.pixelSize: 18
                    font.weight: 600
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "playerQualityLine"
                    visible: text.length > 0
                    text: chrome.model ? chrome.model.qualityText : ""
                    color: Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.82)
                    font.pixelSize: 13
                }
                Label {
                    objectName: "playerNowNext"
                    width: parent.width
                    visible: text.length > 0
                    text: chrome.model && chrome.model.nowNextText !== undefined ? chrome.model.nowNextText : ""
                    color: Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.72)
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
        }
    }

    Rectangle {
        id: bottomBar
        objectName: "playerBottomBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 100
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.88) }
        }
        HoverHandler { onHoveredChanged: chrome.model.setOverBar(hovered) }

        Row {
            id: main
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 12
            spacing: 4
            ChromeButton {
                objectName: "playerPlayPause"
                glyph: chrome.model && chrome.model.playing ? "\u275A\u275A" : "\u25B6"
                glyphSize: 18
                tip: chrome.model && chrome.model.playing ? T.t("Pause (Space)", "Duraklat (Boşluk)") : T.t("Play (Space)", "Oynat (Boşluk)")
                onClicked: chrome.model.playPause()
            }
            ChromeButton {
                objectName: "playerPrevChannel"
                visible: !!(chrome.model && chrome.model.canZap)
                glyph: "\u25B2"
                glyphSize: 16
                tip: T.t("Previous channel (↑)", "Önceki kanal (↑)")
                onClicked: chrome.model.zap(-1)
            }
            ChromeButton {
                objectName: "playerNextChannel"
                visible: !!(chrome.model && chrome.model.canZap)
                glyph: "\u25BC"
                glyphSize: 16
                tip: T.t("Next channel (↓)", "Sonraki kanal (↓)")
                onClicked: chrome.model.zap(1)
            }
            ChromeButton {
                objectName: "playerMute"
                glyph: chrome.model && chrome.model.muted ? "\u2205" : "\u266A"
                glyphSize: 18
                tip: chrome.model && chrome.model.muted ? T.t("Unmute (M)", "Sesi aç (M)") : T.t("Mute (M)", "Sessiz (M)")
                onClicked: chrome.model.toggleMute()
            }
            Slider {
                objectName: "playerVolume"
                anchors.verticalCenter: parent.verticalCenter
                width: 110
                from: 0
                to: 100
                value: chrome.model ? chrome.model.volume : 100
                focusPolicy: Qt.NoFocus
                onMoved: chrome.model.setVolume(value)
            }
        }

        Label {
            objectName: "playerNowLine"
            anchors.left: main.right
            anchors.right: tail.left
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.verticalCenter: main.verticalCenter
            text: chrome.model && chrome.model.live ? T.t("Live", "Canlı") + "  •  " + chrome.model.title : ""
            color: Theme.c.onScrim
            font.pixelSize: 14
            elide: Text.ElideRight
        }

        Row {
            id: tail
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            spacing: 4
            ChromeButton {
                objectName: "playerOpenList"
                glyph: "\u2630"
                tip: T.t("Channel list (C)", "Kanal listesi (C)")
                onClicked: chrome.model.openList()
            }
            ChromeButton {
                objectName: "playerSubtitles"
                glyph: "CC"
                glyphSize: 14
                tip: T.t("Subtitles", "Altyazılar")
                onClicked: chrome.model.openSubtitles()
            }
            ChromeButton {
                objectName: "playerAudio"
                glyph: "\u266B"
                tip: T.t("Audio", "Ses")
                onClicked: chrome.model.openAudio()
            }
            ChromeButton {
                objectName: "playerQuality"
                visible: !!(chrome.model && chrome.model.canPickQuality)
                glyph: "HD"
                glyphSize: 14
                tip: T.t("Quality", "Kalite")
                onClicked: chrome.model.pickQuality()
            }
            Row {
                id: extras
                objectName: "playerExtraButtons"
                spacing: 4
            }
            ChromeButton {
                objectName: "playerFullscreen"
                glyph: chrome.model && chrome.model.windowFullscreen ? "\u2923" : "\u2922"
                tip: chrome.model && chrome.model.windowFullscreen ? T.t("Exit full screen (F)", "Tam ekrandan çık (F)") : T.t("Full screen (F)", "Tam ekran (F)")
                onClicked: chrome.model.toggleFullscreen()
            }
        }
    }
}
