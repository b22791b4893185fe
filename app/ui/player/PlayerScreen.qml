import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Player
import Vexo.PlayerScreen
import Vexo.Shell
import Vexo.Widgets

// The desktop player screen: the video (the switching slot beneath the one on screen), the
// subtitle overlay, the freeze frame, the buffering spinner, the error card and status chips,
// the chrome, and the side list sliding in from the left.
FocusScope {
    id: screen
    objectName: "playerScreen"
    // The page's route: the channel and the channels to zap through.
    property var route
    // What the screen this one replaced passed on (full screen, the download hold).
    property var handoff: ({})
    readonly property alias model: m
    readonly property color videoBg: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 1)
    readonly property real chromeBottomInset: m.controlsVisible ? 96 : 24
    // What the first frame does not show (the chrome, the cards, the previews) is made after the
    // first stream has been asked for, one part a turn so the window keeps drawing, and the page
    // that asks for it is made sooner. A part needed before its turn makes them all at once.
    readonly property int restParts: 6
    property int restMade: 0
    function makeRestPart() {
        if (restMade < restParts)
            restMade += 1
    }
    Binding on restMade {
        when: m.failed || m.controlsVisible || m.nextUpShown || m.seeking.previewing || m.seeking.feedbackVisible
              || (m.background !== null && m.background.pipShowing)
        value: screen.restParts
        restoreMode: Binding.RestoreNone
    }
    Connections {
        target: m
        enabled: screen.restMade === 0
        function onPlayerChanged() {
            if (m.activeOutput !== null)
                Qt.callLater(screen.makeRestPart)
        }
    }
    focus: true

    PlayerScreenModel {
        id: m
        route: screen.route
        handoff: screen.handoff
        view: screen
    }

    Component.onCompleted: {
        m.start()
        screen.forceActiveFocus()
    }

    function editAccount() { Pages.openEditAccount(screen) }

    // The keys back on the video: the chrome's scope forgets its button.
    function keysToVideo() {
        var f = screen.Window.activeFocusItem
        if (f && f !== screen)
            f.focus = false
        controls.focus = false
        screen.forceActiveFocus()
    }

    Keys.onPressed: (event) => {
        var inText = Window.activeFocusItem instanceof TextInput
        var tab = event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab
        if (tab && !m.listOpen && !m.controlsVisible) {
            // Tab shows the chrome and walks on into it.
            m.showControls()
            event.accepted = false
            return
        }
        if (event.key === Qt.Key_Escape && controls.activeFocus && !m.listOpen && !m.nextUpShown && !event.isAutoRepeat) {
            // Escape on a chrome button goes back to the video first.
            screen.keysToVideo()
            m.showControls()
            event.accepted = true
            return
        }
        event.accepted = m.key(event.key, event.modifiers, event.isAutoRepeat, inText)
    }

    Rectangle {
        anchors.fill: parent
        color: screen.videoBg
    }

    // 1. Video: a switch's new slot first, the slot on screen above it.
    EngineVideo {
        objectName: "playerPendingVideo"
        anchors.fill: parent
        output: m.pendingOutput
        visible: m.pendingOutput !== null
    }
    EngineVideo {
        objectName: "playerVideo"
        gpu: true
        anchors.fill: parent
        output: m.activeOutput
    }
    SubtitleOverlay {
        objectName: "playerSubtitleOverlay"
        player: m.activeOutput
        subtitleStyle: m.subtitleStyle
        encoding: m.subtitleEncoding
        bottomInset: screen.chromeBottomInset
    }

    // 2. The last picture of a sequential switch, until the new one is decoded.
    Image {
        objectName: "playerFreezeFrame"
        anchors.fill: parent
        visible: m.freezeFrame.length > 0
        source: m.freezeFrame
        fillMode: m.aspect === 1 ? Image.PreserveAspectCrop : m.aspect === 2 ? Image.Stretch : Image.PreserveAspectFit
        smooth: false
    }

    // 3. The buffering spinner.
    BufferingIndicator {
        visible: !m.failed
        player: m.activePlayer
        force: m.bufferingForced
        size: 44
    }

    // a. Clicks, double clicks, the wheel and the mouse over the video.
    MouseArea {
        id: gestures
        objectName: "playerGestures"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: m.cursorHidden ? Qt.BlankCursor : Qt.ArrowCursor
        property real clickY: 0
        onPressed: m.tapDown()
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

    // b. The error card.
    Loader {
        anchors.centerIn: parent
        active: screen.restMade > 1
        onLoaded: Qt.callLater(screen.makeRestPart)
        sourceComponent: PlayerErrorCard {
            width: Math.min(420, screen.width - 32)
            visible: m.failed
            title: m.errorTitle
            message: m.errorMessage
            icon: m.live && m.errorTitle === T.t("No IPTV account yet", "Henüz IPTV hesabı yok") ? "\u263A" : "\u26A0"
            actions: m.errorActions
            onAction: (id) => m.errorAction(id)
        }
    }

    // c. Status chips.
    Column {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.bottomMargin: m.controlsVisible ? 112 : 16
        width: parent.width - 32
        spacing: 8
        enabled: false
        PlayerStatusChip {
            objectName: "playerOpeningChip"
            visible: text.length > 0
            text: m.openingText.length > 0 ? m.openingText : m.switchingText
        }
        PlayerStatusChip {
            objectName: "playerReconnectChip"
            visible: text.length > 0
            text: m.reconnectingText
        }
    }

    // e. The up-next card, above the chrome's bottom bar.
    Loader {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 16
        anchors.bottomMargin: 88
        z: 2
        active: screen.restMade > 2
        onLoaded: Qt.callLater(screen.makeRestPart)
        sourceComponent: NextUpCard {
            width: Math.min(380, screen.width - 32)
            visible: m.nextUpShown
            title: m.nextUpTitle
            subtitle: m.nextUpSubtitle
            picture: m.nextUpPicture
            secondsLeft: m.nextUpLeft
            focusPlay: !m.nextUpEarly
            onPlay: m.playNext()
            onCancel: m.dismissNextUp()
        }
    }

    // d. The chrome.
    Loader {
        id: controls
        anchors.fill: parent
        active: screen.restMade > 0
        onLoaded: Qt.callLater(screen.makeRestPart)
        sourceComponent: PlayerControls {
            model: m
        }
        opacity: m.controlsVisible ? 1 : 0
        // Takes presses as soon as it is asked to show, not only once the fade-in has begun:
        // a pointer that reaches a button in one move clicks that button.
        visible: m.controlsVisible || opacity > 0
        enabled: m.controlsVisible
        Behavior on opacity { NumberAnimation { duration: 180 } }
        // Tab reaches the buttons while the chrome shows; it stays while one has the focus, and
        // the focus goes back to the video when it hides all the same.
        onActiveFocusChanged: m.setKeysInChrome(activeFocus)
        onEnabledChanged: if (!enabled && (activeFocus || !screen.Window.activeFocusItem)) screen.keysToVideo()
    }

    // e. The preview of a drag on the seek bar.
    Loader {
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.16
        active: screen.restMade > 3
        onLoaded: Qt.callLater(screen.makeRestPart)
        sourceComponent: SeekPreview {
            objectName: "playerSeekPreview"
            visible: m.seeking.previewing
            frame: m.seeking.previewFrame
            position: m.seeking.previewAtMs
            total: m.seeking.duration
            size: m.seeking.previewSize
        }
    }

    // f. The skip feedback bubble.
    Loader {
        anchors.fill: parent
        active: screen.restMade > 4
        onLoaded: Qt.callLater(screen.makeRestPart)
        sourceComponent: Item {
            SkipFeedback {
                seeking: m.seeking
            }
        }
    }

    // g. The touch lock, while the screen is locked.
    Loader {
        anchors.fill: parent
        active: m.locked
        sourceComponent: PlayerLockLayer {
            topInset: 18
            rightInset: 56
            onUnlock: m.unlock()
        }
    }

    // h. The scrim behind the open side list; a tap closes the list.
    Rectangle {
        objectName: "sideListScrim"
        anchors.fill: parent
        visible: m.listOpen
        color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.25)
        MouseArea {
            anchors.fill: parent
            onClicked: m.closeList()
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    // i. The side panel: a fresh list for each opening.
    Item {
        id: panel
        objectName: "sidePanel"
        width: Math.min(screen.width * 0.88, 340)
        height: parent.height
        x: m.listOpen ? 0 : -(width + 20)
        visible: x > -(width + 20)
        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        Repeater {
            model: m.listOpens > 0 ? [m.listOpens] : []
            delegate: PlayerSideList {
                width: panel.width
                height: panel.height
                setup: m.sideListSetup()
                focus: m.listOpen
                onPicked: (pick) => m.pick(pick)
                onClosed: m.closeList()
            }
        }
    }

    // While the video plays in the small window, and while the PIN is asked again.
    Loader {
        anchors.fill: parent
        active: screen.restMade > 5
        onLoaded: Qt.callLater(screen.makeRestPart)
        sourceComponent: PipStage {
            visible: m.background !== null && m.background.pipShowing
            title: m.title
            videoBg: screen.videoBg
            onBack: m.back()
            onReturnToPlayer: m.background.backToPlayer()
        }
    }
    Rectangle {
        objectName: "playerPinCover"
        anchors.fill: parent
        visible: m.background !== null && m.background.askingPin
        color: screen.videoBg
        MouseArea {
            anchors.fill: parent
            onWheel: (wheel) => wheel.accepted = true
        }
    }
}
