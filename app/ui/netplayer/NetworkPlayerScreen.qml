import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Player
import Vexo.NetPlayer

// The network player: the video, its subtitles and the freeze frame; the buffering spinner;
// then either the picture-in-picture placeholder or the click layer, the error card, the
// controls, the seek preview, the skip bubble, the up-next card, the preparing chip and the
// queue panel; on top the cover while the adult PIN is asked again.
FocusScope {
    id: page
    objectName: "networkPlayerScreen"
    // The page's route; its payload holds what the player was opened with.
    property var route
    readonly property alias model: m
    readonly property color videoBg: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 1)
    readonly property real chromeBottomInset: m.controlsVisible ? 96 : 24
    focus: true

    NetworkPlayerModel {
        id: m
        objectName: "network-player"
        screen: page.route
        view: page
    }

    Component.onCompleted: {
        m.start()
        page.forceActiveFocus()
    }

    Keys.onPressed: (event) => {
        event.accepted = m.key(event.key, event.modifiers, event.isAutoRepeat)
    }

    // 1. The video on its background, 2. the subtitles, 3. the freeze frame.
    Rectangle {
        anchors.fill: parent
        color: page.videoBg
    }
    EngineVideo {
        objectName: "netPlayerVideo"
        gpu: true
        anchors.fill: parent
        output: m.activeOutput
    }
    SubtitleOverlay {
        objectName: "netSubtitleOverlay"
        player: m.activeOutput
        subtitleStyle: m.subtitleStyle
        encoding: m.subtitleEncoding
        bottomInset: page.chromeBottomInset
    }
    Image {
        objectName: "netFreezeFrame"
        anchors.fill: parent
        visible: m.freezeFrame.length > 0
        source: m.freezeFrame
        fillMode: m.aspect === 1 ? Image.PreserveAspectCrop : m.aspect === 2 ? Image.Stretch : Image.PreserveAspectFit
        smooth: false
    }

    // 4. In the system picture-in-picture window nothing more shows.
    Item {
        id: interactive
        anchors.fill: parent
        visible: !m.pipActive

        // 5. The buffering spinner.
        BufferingIndicator {
            visible: !m.failed && !m.pipShowing
            player: m.activePlayer
            force: m.bufferingForced
            size: 44
        }

        // 6. The desktop picture-in-picture placeholder, or the interactive layers.
        PipStage {
            anchors.fill: parent
            visible: m.pipShowing
            title: m.title
            videoBg: page.videoBg
            onBack: m.back()
        }

        Item {
            anchors.fill: parent
            visible: !m.pipShowing

            MouseArea {
                id: gestures
                objectName: "netGestures"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton
                cursorShape: m.cursorHidden ? Qt.BlankCursor : Qt.ArrowCursor
                property real clickY: 0
                onPressed: m.tapDown(true)
                onPositionChanged: (mouse) => m.hoverAt(mouse.y, height)
                onExited: m.hoverLeft()
                onClicked: (mouse) => {
                    clickY = mouse.y
                    singleClick.restart()
                }
                onDoubleClicked: {
                    singleClick.stop()
                    m.doubleClick(true)
                }
                onWheel: (wheel) => m.wheel(-wheel.angleDelta.y)
                Timer {
                    id: singleClick
                    interval: Qt.styleHints.mouseDoubleClickInterval
                    onTriggered: m.click(gestures.clickY, gestures.height, true)
                }
            }

            // The error card, made when it shows so that Try again takes the focus.
            Loader {
                anchors.centerIn: parent
                width: Math.min(420, parent.width - 32)
                height: item ? item.implicitHeight : 0
                active: m.failed
                sourceComponent: PlayerErrorCard {
                    title: m.errorTitle
                    message: m.errorMessage
                    actions: m.errorActions
                    onAction: (id) => m.errorAction(id)
                }
            }

            PlayerControls {
                id: controls
                anchors.fill: parent
                model: m
                opacity: m.controlsVisible ? 1 : 0
                visible: m.controlsVisible || opacity > 0
                enabled: m.controlsVisible
                Behavior on opacity { NumberAnimation { duration: 180 } }
            }

            SeekPreview {
                objectName: "netSeekPreview"
                visible: m.seeking.previewing
                anchors.horizontalCenter: parent.horizontalCenter
                y: parent.height * 0.16
                frame: m.seeking.previewFrame
                position: m.seeking.previewAtMs
                total: m.seeking.duration
                size: m.seeking.previewSize
            }

            SkipFeedback {
                seeking: m.seeking
            }

            NextUpCard {
                objectName: "netNextUpCard"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: 16
                anchors.bottomMargin: 88
                z: 2
                visible: m.nextUpShown
                title: m.nextUpTitle
                picture: m.nextUpPicture
                secondsLeft: m.nextUpLeft
                focusPlay: m.nextUpShown && !m.nextUpEarly
                onPlay: m.playNext()
                onCancel: m.dismissNextUp()
            }

            PlayerStatusChip {
                objectName: "netPreparingChip"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.margins: 16
                visible: m.preparing
                text: T.t("Getting the next file ready…", "Sıradaki dosya hazırlanıyor…")
            }

            Rectangle {
                objectName: "netQueueScrim"
                anchors.fill: parent
                visible: m.queueOpen
                color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.25)
                MouseArea {
                    anchors.fill: parent
                    onClicked: m.closeQueue()
                    onWheel: (wheel) => wheel.accepted = true
                }
            }

            Item {
                id: panelBox
                width: Math.min(page.width * 0.88, 340)
                height: parent.height
                x: m.queueOpen ? 0 : -(width + 20)
                visible: x > -(width + 20)
                Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                Loader {
                    anchors.fill: parent
                    active: m.queueOpen
                    sourceComponent: NetworkQueuePanel {
                        model: m
                        Component.onCompleted: forceActiveFocus()
                    }
                }
            }
        }
    }

    // 7. The cover while the PIN is asked again: nothing of the video, no input gets through.
    Rectangle {
        objectName: "netPinCover"
        anchors.fill: parent
        visible: m.pinCover
        color: page.videoBg
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => wheel.accepted = true
        }
    }
}
