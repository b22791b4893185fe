import QtQuick
import Vexo
import Vexo.Player

// The TV player page: the picture full screen, the spinner, the pause badge, the overlay and
// the error card, all bound to the page's view-model (`controller`, a TvPlayerController).
// The picture layer holds the page's key focus and hands every key to the view-model.
FocusScope {
    id: page
    objectName: "tvPlayerScreen"
    property QtObject controller: null
    readonly property var c: controller
    readonly property bool ready: c !== null
    readonly property var vod: ready ? c.vod : null

    // The outer key layer: previous and next by the track and channel keys, for keys that no
    // focused part took (the picture, the error card or the up-next card).
    Keys.onPressed: (event) => {
        if (page.vod)
            event.accepted = page.vod.onSkipKey(event.key, event.isAutoRepeat ? 1 : 0)
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    // 1. The picture layer with the page's main focus.
    FocusScope {
        id: picture
        objectName: "tvPlayerPicture"
        anchors.fill: parent
        focus: true
        activeFocusOnTab: false

        Keys.onPressed: (event) => {
            if (!page.ready)
                return
            event.accepted = page.c.key(event.key, event.isAutoRepeat ? 1 : 0, event.nativeScanCode)
        }
        Keys.onReleased: (event) => {
            if (!page.ready || event.isAutoRepeat)
                return
            event.accepted = page.c.key(event.key, 2, event.nativeScanCode)
        }

        EngineVideo {
            id: video
            objectName: "tvPlayerVideo"
            anchors.fill: parent
            output: page.ready ? page.c.output : null
            // Drawn by the GPU; the small window takes the renderer on as it plays.
            gpu: true
        }

        // Nothing of the picture shows while the adult PIN is asked again.
        Rectangle {
            objectName: "tvPlayerPinCover"
            anchors.fill: parent
            color: "black"
            visible: page.ready && page.c.pinCover
        }

        // The loading spinner: only after 400 ms of loading, never on a failed page.
        Item {
            objectName: "tvPlayerSpinner"
            anchors.centerIn: parent
            width: TvScale.px(56)
            height: TvScale.px(56)
            visible: page.ready && page.c.spinnerShown
            Accessible.role: Accessible.Animation
            Accessible.name: T.t("Loading", "Yükleniyor")
            Canvas {
                id: spinnerCanvas
                anchors.fill: parent
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = TvScale.px(5)
                    ctx.lineCap = "round"
                    ctx.strokeStyle = Theme.c.accent
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, Math.min(width, height) / 2 - TvScale.px(3), 0, Math.PI * 1.5)
                    ctx.stroke()
                }
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                    running: spinnerCanvas.visible
                }
            }
        }

        // The pause badge in the centre.
        Rectangle {
            objectName: "tvPlayerPauseBadge"
            anchors.centerIn: parent
            visible: page.ready && page.c.pausedBadge
            width: pauseGlyph.width + 2 * TvScale.px(22)
            height: width
            radius: width / 2
            color: Theme.c.scrim
            Accessible.role: Accessible.StaticText
            Accessible.name: T.t("Paused", "Duraklatıldı")
            Row {
                id: pauseGlyph
                anchors.centerIn: parent
                spacing: TvScale.px(14)
                width: TvScale.px(64)
                height: TvScale.px(64)
                Repeater {
                    model: 2
                    Rectangle {
                        width: TvScale.px(20)
                        height: TvScale.px(64)
                        radius: TvScale.px(4)
                        color: Theme.c.text
                    }
                }
            }
        }

        // The overlay: title, guide line, progress and hints between two scrim gradients.
        Item {
            id: overlay
            objectName: "tvPlayerOverlay"
            anchors.fill: parent
            opacity: page.ready && page.c.overlayVisible ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 200 } }

            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Theme.c.scrim }
                    GradientStop { position: 0.28; color: "transparent" }
                    GradientStop { position: 0.58; color: "transparent" }
                    GradientStop { position: 1.0; color: Theme.c.scrim }
                }
            }

            Item {
                anchors.fill: parent
                anchors.leftMargin: TvScale.px(64)
                anchors.rightMargin: TvScale.px(64)
                anchors.topMargin: TvScale.px(36)
                anchors.bottomMargin: TvScale.px(36)

                Row {
                    id: topRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    spacing: TvScale.px(16)

                    Rectangle {
                        visible: page.ready && page.c.logo !== ""
                        width: TvScale.px(88)
                        height: TvScale.px(56)
                        radius: TvScale.px(8)
                        color: Theme.c.logoPlate
                        Image {
                            anchors.centerIn: parent
                            width: TvScale.px(80)
                            height: parent.height
                            fillMode: Image.PreserveAspectFit
                            source: page.ready ? page.c.logo : ""
                            asynchronous: true
                        }
                    }
                    Column {
                        width: topRow.width - (x > 0 ? x : 0)
                        spacing: TvScale.px(4)
                        Row {
                            width: parent.width
                            spacing: TvScale.px(16)
                            TvText {
                                id: titleText
                                objectName: "tvPlayerTitle"
                                width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + parent.spacing : 0))
                                tvStyle: "tvTitle"
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                text: page.ready ? page.c.title : ""
                            }
                            // The channel's qualities, framed: "HD → FHD (2 qualities)" while switching.
                            Rectangle {
                                id: badge
                                objectName: "tvPlayerQuality"
                                visible: page.ready && page.c.qualityBadge !== ""
                                anchors.verticalCenter: titleText.verticalCenter
                                width: badgeText.implicitWidth + TvScale.px(20)
                                height: badgeText.implicitHeight + TvScale.px(8)
                                radius: TvScale.px(6)
                                color: "transparent"
                                border.width: TvScale.px(2)
                                border.color: Theme.c.textSecondary
                                TvText {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    tvStyle: "tvCaption"
                                    text: page.ready ? page.c.qualityBadge : ""
                                }
                            }
                        }
                        TvText {
                            objectName: "tvPlayerGuide"
                            visible: text !== ""
                            width: parent.width
                            tvStyle: "tvLabel"
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            text: page.ready ? page.c.guideLine : ""
                        }
                        TvText {
                            objectName: "tvPlayerExtras"
                            visible: text !== ""
                            width: parent.width
                            tvStyle: "tvCaption"
                            maximumLineCount: 1
                            text: page.ready ? page.c.extrasLine : ""
                        }
                    }
                }

                // The live timeline while the stream can go back: the track, the part behind the
                // knob, the knob, and how far back it is and can go.
                Column {
                    id: liveLine
                    objectName: "tvLiveTimeline"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: liveHints.top
                    anchors.bottomMargin: TvScale.px(16)
                    spacing: TvScale.px(6)
                    visible: page.ready && page.c.timelineShown
                    readonly property bool selected: page.ready && page.c.lineMode
                    readonly property real fraction: page.ready ? page.c.timelineFraction : 1
                    Accessible.role: Accessible.Slider
                    Accessible.name: page.ready ? page.c.timelineWindow : ""
                    Accessible.description: page.ready ? page.c.timelineValue : ""
                    Accessible.selected: selected

                    Item {
                        width: parent.width
                        height: knob.height
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: TvScale.px(liveLine.selected ? 10 : 6)
                            radius: TvScale.px(4)
                            color: Qt.rgba(Theme.c.text.r, Theme.c.text.g, Theme.c.text.b, 0.3)
                            Rectangle {
                                width: parent.width * liveLine.fraction
                                height: parent.height
                                radius: parent.radius
                                color: Theme.c.accent
                            }
                        }
                        Rectangle {
                            id: knob
                            objectName: liveLine.selected ? "tvLiveTimelineSel" : "tvLiveTimelineKnob"
                            anchors.verticalCenter: parent.verticalCenter
                            width: TvScale.px(liveLine.selected ? 26 : 14)
                            height: width
                            radius: width / 2
                            x: (parent.width - width) * liveLine.fraction
                            color: liveLine.selected ? Theme.c.accent : Theme.c.text
                            border.width: liveLine.selected ? TvScale.px(3) : 0
                            border.color: Theme.c.text
                            Behavior on width { NumberAnimation { duration: 120 } }
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: TvScale.px(16)
                        TvText {
                            id: lineValue
                            objectName: "tvLiveTimelineValue"
                            tvStyle: "tvLabel"
                            font.bold: true
                            text: page.ready ? page.c.timelineValue : ""
                        }
                        TvText {
                            objectName: "tvLiveTimelineWindow"
                            anchors.verticalCenter: lineValue.verticalCenter
                            width: parent.width - lineValue.width - parent.spacing
                            tvStyle: "tvCaption"
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            text: page.ready ? page.c.timelineWindow : ""
                        }
                    }
                }

                Row {
                    id: liveHints
                    objectName: "tvPlayerLiveHints"
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    spacing: TvScale.px(24)
                    visible: page.ready && page.c.live
                    Repeater {
                        model: page.ready ? page.c.liveHint : []
                        Row {
                            required property var modelData
                            spacing: TvScale.px(8)
                            Rectangle {
                                width: keyLabel.implicitWidth + TvScale.px(16)
                                height: keyLabel.implicitHeight + TvScale.px(6)
                                radius: TvScale.px(6)
                                color: "transparent"
                                border.width: 1
                                border.color: Qt.rgba(Theme.c.text.r, Theme.c.text.g, Theme.c.text.b, 0.6)
                                TvText {
                                    id: keyLabel
                                    anchors.centerIn: parent
                                    tvStyle: "tvCaption"
                                    color: Theme.c.text
                                    text: modelData.key
                                }
                            }
                            TvText {
                                anchors.verticalCenter: parent.verticalCenter
                                tvStyle: "tvCaption"
                                color: Theme.c.text
                                text: modelData.text
                            }
                        }
                    }
                }

                Column {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    spacing: TvScale.px(8)
                    visible: page.ready && !page.c.live && page.c.durationMs > 0

                    Rectangle {
                        objectName: "tvPlayerProgress"
                        width: parent.width
                        height: TvScale.px(6)
                        radius: TvScale.px(4)
                        color: Qt.rgba(Theme.c.text.r, Theme.c.text.g, Theme.c.text.b, 0.25)
                        Rectangle {
                            width: parent.width * (page.ready ? page.c.progress : 0)
                            height: parent.height
                            radius: parent.radius
                            color: Theme.c.accent
                        }
                    }
                    // The control row: the bar on the left, the key hints on the right.
                    Item {
                    width: parent.width
                    height: barRow.height
                    Row {
                        id: barRow
                        spacing: TvScale.px(8)
                        BarButton {
                            objectName: "tvBarPrev"
                            visible: page.vod !== null && page.vod.hasList
                            focused: page.vod !== null && page.vod.barFocus === -1
                            skip: -1
                            tapKey: "tvPrevTitle"
                            label: page.vod ? page.vod.prevLabel : ""
                            onTapped: page.vod.tapSkip(false)
                        }
                        BarButton {
                            objectName: "tvBarPlay"
                            focused: page.vod !== null && page.vod.barFocus === 0
                            outlined: true
                            glyph: page.ready && page.c.showsPause ? "\u275A\u275A" : "\u25B6"
                            label: page.ready && page.c.showsPause ? T.t("Paused", "Duraklatıldı") : ""
                            tappable: false
                        }
                        BarButton {
                            objectName: "tvBarNext"
                            visible: page.vod !== null && page.vod.hasList
                            focused: page.vod !== null && page.vod.barFocus === 1
                            enabled: page.vod !== null && page.vod.nextEnabled
                            skip: 1
                            tapKey: "tvNextTitle"
                            label: page.vod ? page.vod.nextLabel : ""
                            onTapped: page.vod.tapSkip(true)
                        }
                        TvText {
                            objectName: "tvPlayerTime"
                            anchors.verticalCenter: parent.verticalCenter
                            tvStyle: "tvLabel"
                            text: page.ready ? page.c.timeText : ""
                        }
                    }
                    Row {
                        objectName: "tvPlayerVodHints"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: TvScale.px(24)
                        visible: page.vod !== null && !page.c.live
                        Repeater {
                            model: page.vod ? page.vod.hints : []
                            KeyHint {}
                        }
                    }
                    }
                }
            }
        }

        // The reconnect chip, then one status chip, top right.
        Column {
            anchors.right: parent.right
            anchors.rightMargin: TvScale.px(64)
            anchors.top: parent.top
            anchors.topMargin: TvScale.px(100)
            spacing: TvScale.px(8)
            TvPlayerStatusChip {
                objectName: "tvPlayerReconnectChip"
                anchors.right: parent.right
                busy: true
                text: page.ready ? page.c.reconnectChip : ""
            }
            TvPlayerStatusChip {
                objectName: "tvPlayerStatusChip"
                anchors.right: parent.right
                busy: page.ready && page.c.statusBusy
                text: !page.ready ? "" : page.c.statusChip !== "" ? page.c.statusChip : page.vod.note
            }
        }

        // The volume box, top right, while no number is typed.
        Rectangle {
            objectName: "tvPlayerVolume"
            visible: page.ready && page.c.volumeShown && !page.c.digitsShown
            anchors.right: parent.right
            anchors.rightMargin: TvScale.px(64)
            anchors.top: parent.top
            anchors.topMargin: TvScale.px(36)
            width: volumeRow.implicitWidth + 2 * TvScale.px(20)
            height: volumeRow.implicitHeight + 2 * TvScale.px(14)
            radius: TvScale.px(12)
            color: Theme.c.surface
            Row {
                id: volumeRow
                anchors.centerIn: parent
                spacing: TvScale.px(12)
                TvText {
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: TvScale.px(28)
                    text: page.ready && page.c.volumePercent === 0 ? "\u2298" : "\u266A"
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: TvScale.px(160)
                    height: TvScale.px(6)
                    radius: TvScale.px(4)
                    color: Qt.rgba(Theme.c.text.r, Theme.c.text.g, Theme.c.text.b, 0.25)
                    Rectangle {
                        width: parent.width * (page.ready ? page.c.volumePercent / 100 : 0)
                        height: parent.height
                        radius: parent.radius
                        color: Theme.c.accent
                    }
                }
                TvText {
                    anchors.verticalCenter: parent.verticalCenter
                    tvStyle: "tvLabel"
                    text: page.ready ? page.c.volumePercent + "%" : ""
                }
            }
        }

        // What the recorder does for this video, in the top-right corner.
        TvRecordingBadge {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: TvScale.px(36)
            anchors.topMargin: TvScale.px(36)
            video: page.ready ? page.c.video : null
        }

        // The scan badge in the centre while a scan runs.
        Rectangle {
            objectName: "tvScanBadge"
            anchors.centerIn: parent
            visible: page.vod !== null && page.vod.scanSpeed !== 0
            width: scanRow.implicitWidth + 2 * TvScale.px(28)
            height: scanRow.implicitHeight + 2 * TvScale.px(16)
            radius: TvScale.px(16)
            color: Theme.c.scrim
            Accessible.role: Accessible.StaticText
            Accessible.name: page.vod ? page.vod.scanLabel : ""
            Row {
                id: scanRow
                anchors.centerIn: parent
                spacing: TvScale.px(12)
                TvText {
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: TvScale.px(56)
                    text: page.vod && page.vod.scanSpeed < 0 ? "\u25C0\u25C0" : "\u25B6\u25B6"
                }
                TvText {
                    anchors.verticalCenter: parent.verticalCenter
                    tvStyle: "tvTitle"
                    text: page.vod ? Math.abs(page.vod.scanSpeed) + "\u00D7" : ""
                }
            }
        }
    }

    // 3. The up-next card, bottom right, while an offer stands and the page has not failed.
    Item {
        id: nextFrame
        objectName: "tvPlayerNextCard"
        anchors.fill: parent
        anchors.leftMargin: TvScale.px(64)
        anchors.rightMargin: TvScale.px(64)
        anchors.topMargin: TvScale.px(36)
        anchors.bottomMargin: TvScale.px(36)
        readonly property bool shown: page.vod !== null && page.vod.cardShown && !page.c.failed
        opacity: shown && !page.c.panelOpen ? 1 : 0
        visible: shown
        enabled: shown
        Behavior on opacity { NumberAnimation { duration: 200 } }

        FocusScope {
            id: nextFocus
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: TvScale.px(110)
            width: TvScale.px(520)
            height: nextBox.height
            TvFocus.group: true

            Rectangle {
                id: nextBox
                width: parent.width
                height: Math.max(nextPicture.height, nextColumn.implicitHeight) + 2 * TvScale.px(20)
                radius: TvScale.px(16)
                color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.9)
                border.width: 1
                border.color: Qt.rgba(Theme.c.text.r, Theme.c.text.g, Theme.c.text.b, 0.25)
                Accessible.role: Accessible.AlertMessage
                Accessible.name: nextHeadline.text + ". " + nextCountdown.text

                MouseArea {
                    anchors.fill: parent
                    onClicked: page.vod.playNext()
                }

                Rectangle {
                    id: nextPicture
                    x: TvScale.px(20)
                    y: TvScale.px(20)
                    width: TvScale.px(96)
                    height: width * 1.5
                    radius: TvScale.px(8)
                    clip: true
                    color: Qt.rgba(Theme.c.text.r, Theme.c.text.g, Theme.c.text.b, 0.12)
                    visible: page.vod !== null && page.vod.cardImage !== ""
                    TvImage {
                        anchors.fill: parent
                        url: page.vod ? page.vod.cardImage : ""
                    }
                }

                Column {
                    id: nextColumn
                    anchors.left: nextPicture.visible ? nextPicture.right : parent.left
                    anchors.leftMargin: TvScale.px(20)
                    anchors.right: parent.right
                    anchors.rightMargin: TvScale.px(20)
                    y: TvScale.px(20)
                    spacing: TvScale.px(6)
                    TvText {
                        tvStyle: "tvCaption"
                        opacity: 0.85
                        text: T.t("Up next", "Sıradaki")
                    }
                    TvText {
                        id: nextHeadline
                        objectName: "tvNextHeadline"
                        width: parent.width
                        tvStyle: "tvHeading"
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        text: page.vod ? page.vod.cardHeadline : ""
                    }
                    TvText {
                        visible: text !== ""
                        width: parent.width
                        tvStyle: "tvLabel"
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        text: page.vod ? page.vod.cardSubline : ""
                    }
                    TvText {
                        id: nextCountdown
                        objectName: "tvNextCountdown"
                        tvStyle: "tvLabel"
                        text: page.vod ? page.vod.cardCountdown : ""
                    }
                    Item { width: 1; height: TvScale.px(6) }
                    Row {
                        spacing: TvScale.px(12)
                        TvButton {
                            id: playNowButton
                            objectName: "tvNextPlay"
                            scrim: true
                            primary: true
                            focus: true
                            icon: "\u25B6"
                            text: T.t("Play now", "Şimdi oynat")
                            onSelect: page.vod.playNext()
                        }
                        TvButton {
                            objectName: "tvNextCancel"
                            scrim: true
                            icon: "\u2715"
                            text: T.t("Cancel", "Vazgeç")
                            onSelect: page.vod.dismissNextUp()
                        }
                    }
                }
            }
        }
    }

    // 2. The error card while the page has failed.
    Item {
        id: cardFrame
        objectName: "tvPlayerErrorCard"
        anchors.fill: parent
        anchors.leftMargin: TvScale.px(64)
        anchors.rightMargin: TvScale.px(64)
        anchors.topMargin: TvScale.px(36)
        anchors.bottomMargin: TvScale.px(36)
        readonly property bool shown: page.ready && page.c.failed
        opacity: shown && !page.c.panelOpen ? 1 : 0
        visible: shown
        enabled: shown
        Behavior on opacity { NumberAnimation { duration: 200 } }

        FocusScope {
            id: cardFocus
            objectName: "tvPlayerCardFocus"
            anchors.centerIn: parent
            width: Math.min(parent.width, TvScale.px(760))
            height: cardBox.height
            TvFocus.group: true
            // The card's own key layer: on a live page whose reconnect gave up, channel keys,
            // digits and the channel arrows (once the focus cannot move) change the channel.
            Keys.onPressed: (event) => {
                if (page.ready)
                    event.accepted = page.c.cardKey(event.key, event.isAutoRepeat ? 1 : 0)
            }

            Rectangle {
                id: cardBox
                width: parent.width
                height: cardColumn.implicitHeight + 2 * TvScale.px(28)
                radius: TvScale.px(16)
                color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.9)
                border.width: 1
                border.color: Qt.rgba(Theme.c.text.r, Theme.c.text.g, Theme.c.text.b, 0.25)
                Accessible.role: Accessible.AlertMessage
                Accessible.name: page.ready ? page.c.errorMessage : ""

                Column {
                    id: cardColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: TvScale.px(28)
                    spacing: 0

                    Row {
                        spacing: TvScale.px(12)
                        width: parent.width
                        TvText {
                            tvStyle: "tvHeadline"
                            font.pixelSize: TvScale.px(32)
                            text: "\u26A0"
                        }
                        TvText {
                            objectName: "tvPlayerErrorText"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - x
                            tvStyle: "tvHeadline"
                            wrapMode: Text.WordWrap
                            text: page.ready ? page.c.errorMessage : ""
                        }
                    }
                    Item {
                        width: 1
                        height: issue.visible ? TvScale.px(10) : 0
                    }
                    TvText {
                        id: issue
                        objectName: "tvPlayerAccountIssue"
                        visible: text !== ""
                        tvStyle: "tvLabel"
                        opacity: 0.85
                        text: page.ready ? page.c.accountIssueLine : ""
                    }
                    Item {
                        width: 1
                        height: TvScale.px(22)
                    }
                    Flow {
                        id: buttons
                        width: parent.width
                        spacing: TvScale.px(12)
                        Repeater {
                            id: buttonRepeater
                            model: page.ready ? page.c.errorButtons : []
                            TvButton {
                                required property var modelData
                                required property int index
                                objectName: "tvPlayerCard." + modelData.id
                                scrim: true
                                primary: index === 0
                                focus: index === 0
                                icon: modelData.icon === "refresh" ? "\u21BB" : modelData.icon === "back" ? "\u2190"
                                    : modelData.icon === "swap" ? "\u21C4" : modelData.icon === "list" ? "\u2630" : ""
                                text: modelData.label
                                onSelect: page.c.cardAction(modelData.id)
                            }
                        }
                    }
                }
            }
        }
    }

    // The typed channel number (or its note), top right: over the video, and over the error
    // card on a failed page.
    Rectangle {
        objectName: "tvPlayerDigits"
        visible: page.ready && page.c.digitsShown
        anchors.right: parent.right
        anchors.rightMargin: TvScale.px(64)
        anchors.top: parent.top
        anchors.topMargin: TvScale.px(36)
        width: digitsText.implicitWidth + 2 * TvScale.px(22)
        height: digitsText.implicitHeight + 2 * TvScale.px(12)
        radius: TvScale.px(12)
        color: Theme.c.surface
        // An alert, so screen readers read each digit and the note.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: digitsText.text
        TvText {
            id: digitsText
            anchors.centerIn: parent
            tvStyle: page.ready && page.c.digitsNote ? "tvLabel" : "tvDisplay"
            font.weight: page.ready && page.c.digitsNote ? Font.DemiBold : Font.ExtraBold
            text: page.ready ? page.c.digitsText : ""
        }
    }

    Connections {
        target: page.c
        function onFocusPlayer() { picture.forceActiveFocus() }
        function onFocusCard() {
            if (nextFrame.shown && !cardFrame.shown)
                playNowButton.forceActiveFocus()
            else if (cardFrame.shown && buttonRepeater.count > 0)
                buttonRepeater.itemAt(0).forceActiveFocus()
        }
        function onChanged() {
            if (page.ready && video.output)
                page.c.video.subtitleBottom = page.c.subtitleInset
        }
    }

    Connections {
        target: page.vod
        function onFocusNextCard() {
            if (nextFrame.shown)
                playNowButton.forceActiveFocus()
        }
    }

    // A button of the control bar: a small circle around its symbol, filled when focused.
    component BarButton: Rectangle {
        id: bar
        property bool focused: false
        property bool outlined: false
        property bool tappable: true
        property string glyph: ""
        property int skip: 0
        property string label: ""
        property string tapKey: ""
        signal tapped()
        width: TvScale.px(44)
        height: TvScale.px(44)
        radius: width / 2
        color: focused ? Theme.c.accent : "transparent"
        Behavior on color { ColorAnimation { duration: 120 } }
        border.width: outlined && !focused ? 2 : 0
        border.color: Theme.c.text
        Accessible.role: Accessible.Button
        Accessible.name: label
        TvText {
            visible: bar.skip === 0
            anchors.centerIn: parent
            font.pixelSize: TvScale.px(22)
            color: bar.focused ? Theme.c.onAccent : Theme.c.text
            text: bar.glyph
        }
        // The skip symbols: a triangle against a bar, pointing the way it goes.
        Row {
            visible: bar.skip !== 0
            anchors.centerIn: parent
            spacing: 0
            layoutDirection: bar.skip < 0 ? Qt.LeftToRight : Qt.RightToLeft
            opacity: bar.enabled ? 1 : 0.4
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: TvScale.px(4)
                height: TvScale.px(18)
                color: bar.focused ? Theme.c.onAccent : Theme.c.text
            }
            TvText {
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: TvScale.px(20)
                color: bar.focused ? Theme.c.onAccent : Theme.c.text
                text: bar.skip < 0 ? "\u25C0" : "\u25B6"
            }
        }
        MouseArea {
            objectName: bar.tapKey
            anchors.fill: parent
            enabled: bar.tappable && bar.enabled && page.ready && page.c.overlayVisible
            onClicked: bar.tapped()
        }
    }

    // One key hint: the key in a thin frame, then its meaning.
    component KeyHint: Row {
        required property var modelData
        spacing: TvScale.px(8)
        Rectangle {
            width: hintKey.implicitWidth + TvScale.px(16)
            height: hintKey.implicitHeight + TvScale.px(6)
            radius: TvScale.px(6)
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(Theme.c.text.r, Theme.c.text.g, Theme.c.text.b, 0.6)
            TvText {
                id: hintKey
                anchors.centerIn: parent
                tvStyle: "tvCaption"
                color: Theme.c.text
                text: modelData.key
            }
        }
        TvText {
            anchors.verticalCenter: parent.verticalCenter
            tvStyle: "tvCaption"
            color: Theme.c.text
            text: modelData.text
        }
    }

    // The first open runs once the page has drawn.
    Connections {
        target: page.Window.window
        enabled: page.ready && !page.opened
        function onFrameSwapped() {
            page.opened = true
            page.c.firstFrame()
        }
    }
    property bool opened: false
}
