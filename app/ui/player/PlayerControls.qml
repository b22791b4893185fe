import QtQuick
import QtQuick.Controls
import Vexo

// The player's chrome over the video: the top bar (back, guide, list, the title and what is on
// now, then the badges and the action buttons), the centre row of round transport buttons, and
// at the bottom the seek bar of a title on demand or the volume of a live channel. What shows
// comes from the screen's `controls`; a tap goes back by the control's id. The pointer over a
// bar keeps the chrome from hiding. Its buttons are Tab stops while it shows.
FocusScope {
    id: chrome
    objectName: "playerChrome"
    // A PlayerScreenModel.
    property var model: null
    // Buttons of other features go in here, before the built-in action buttons:
    // `extraButtons: [ ChromeButton { ... } ]`.
    property alias extraButtons: extras.data
    readonly property var layout: model ? model.controls : ({})
    readonly property color scrimColor: Theme.c.scrim
    readonly property color soft: Qt.rgba(scrimColor.r, scrimColor.g, scrimColor.b, 0.5)
    readonly property color track: Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.32)

    function nameOf(id) { return "player" + id.charAt(0).toUpperCase() + id.slice(1) }

    function glyphOf(id) {
        switch (id) {
        case "back": return "\u2190"
        case "guide": return "\u2637"
        case "list": return "\u2630"
        case "audio": return "\u266B"
        case "subtitles": return "CC"
        case "multiview": return "\u229E"
        case "pip": return "\u25A3"
        // The aspect the next press selects: crop for fill, expand for stretch, the ratio for fit.
        case "aspect": return layout.aspect === 0 ? "\u2B1A" : layout.aspect === 1 ? "\u2194" : "\u25AD"
        case "fullscreen": return layout.windowFullscreen ? "\u2923" : "\u2922"
        case "portrait": return "\u21BB"
        case "options": return "\u22EE"
        case "previousEpisode": return "\u21E4"
        case "nextEpisode": return "\u21E5"
        case "previousVideo": return "\u21E4"
        case "nextVideo": return "\u21E5"
        case "previousChannel": return "\u25B2"
        case "nextChannel": return "\u25BC"
        case "playPause": return model && model.playing ? "\u275A\u275A" : "\u25B6"
        }
        return "?"
    }

    // The scrim: dark at the edges, clear from 30 % to 65 % of the height.
    Rectangle {
        anchors.fill: parent
        enabled: false
        gradient: Gradient {
            GradientStop { position: 0; color: chrome.scrimColor }
            GradientStop { position: 0.3; color: "transparent" }
            GradientStop { position: 0.65; color: "transparent" }
            GradientStop { position: 1; color: chrome.scrimColor }
        }
    }

    // ---- top bar
    Item {
        id: topBar
        objectName: "playerTopBar"
        readonly property bool oneRow: width >= 560
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        height: oneRow ? 52 : 104
        HoverHandler { onHoveredChanged: if (chrome.model) chrome.model.setOverBar(hovered) }

        Row {
            id: mainButtons
            objectName: "playerMainButtons"
            spacing: 4
            Repeater {
                model: chrome.layout.main || []
                delegate: ChromeButton {
                    required property var modelData
                    objectName: modelData.name ? modelData.name : chrome.nameOf(modelData.id)
                    glyph: chrome.glyphOf(modelData.id)
                    tip: modelData.tip
                    onClicked: chrome.model.control(modelData.id)
                }
            }
        }
        Column {
            id: centreView
            objectName: "playerTitleView"
            enabled: false
            anchors.left: mainButtons.right
            anchors.leftMargin: 4
            anchors.verticalCenter: mainButtons.verticalCenter
            width: topBar.oneRow ? Math.max(80, topBar.width - mainButtons.width - 4 - tail.shownWidth)
                                 : topBar.width - mainButtons.width - 4
            Label {
                objectName: "playerTitle"
                width: parent.width
                text: chrome.model ? chrome.model.title : ""
                color: Theme.c.onScrim
                font.pixelSize: 16
                font.weight: 600
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            // What is on now, under the title (live channels with a short guide).
            Label {
                objectName: "playerNowNext"
                width: parent.width
                visible: text.length > 0
                text: chrome.model && chrome.model.nowNextText !== undefined ? chrome.model.nowNextText : ""
                color: Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.72)
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        // The extra buttons: scaled down (never up) so the title keeps its 80 points.
        Item {
            id: tail
            readonly property real room: topBar.oneRow ? Math.max(0, topBar.width - mainButtons.width - 4 - 80) : topBar.width
            readonly property real fit: extrasRow.implicitWidth > 0 ? Math.min(1, room / extrasRow.implicitWidth) : 1
            readonly property real shownWidth: extrasRow.implicitWidth * fit
            anchors.right: parent.right
            y: topBar.oneRow ? 0 : 56
            width: shownWidth
            height: 48
            Row {
                id: extrasRow
                objectName: "playerExtraRow"
                anchors.right: parent.right
                transformOrigin: Item.Right
                scale: tail.fit
                spacing: 4
                Repeater {
                    model: chrome.layout.extras || []
                    delegate: Loader {
                        required property var modelData
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        sourceComponent: modelData.id === "badges" ? badgesView
                                       : modelData.id === "quality" ? qualityChip : plainButton
                        Component {
                            id: plainButton
                            ChromeButton {
                                objectName: modelData.name ? modelData.name : chrome.nameOf(modelData.id)
                                glyph: chrome.glyphOf(modelData.id)
                                glyphSize: modelData.id === "subtitles" ? 14 : 22
                                tip: modelData.tip
                                onClicked: chrome.model.control(modelData.id)
                            }
                        }
                        Component {
                            id: qualityChip
                            ChromeButton {
                                objectName: "playerQuality"
                                implicitWidth: chipText.implicitWidth + 44
                                tip: modelData.tip
                                onClicked: chrome.model.control("quality")
                                contentItem: Row {
                                    spacing: 6
                                    Text { text: "\u2261"; color: Theme.c.onScrim; font.pixelSize: 18; anchors.verticalCenter: parent.verticalCenter }
                                    Text {
                                        id: chipText
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: chrome.model ? chrome.model.qualityText : ""
                                        color: Theme.c.onScrim
                                        font.pixelSize: 13
                                    }
                                }
                                background: Rectangle {
                                    radius: 16
                                    color: chrome.soft
                                    border.color: chrome.track
                                    border.width: 1
                                    implicitHeight: 34
                                    y: (parent.height - height) / 2
                                    height: 34
                                }
                            }
                        }
                        Component {
                            id: badgesView
                            Row {
                                objectName: "playerStatusBadges"
                                spacing: 6
                                Repeater {
                                    model: chrome.model ? chrome.model.statusBadges : []
                                    delegate: Rectangle {
                                        required property var modelData
                                        objectName: "playerBadge_" + modelData.icon
                                        height: 26
                                        width: badgeRow.implicitWidth + 18
                                        radius: 13
                                        color: chrome.scrimColor
                                        border.color: chrome.track
                                        border.width: 1
                                        Accessible.role: Accessible.Button
                                        Accessible.name: modelData.label
                                        Row {
                                            id: badgeRow
                                            anchors.centerIn: parent
                                            spacing: 5
                                            Text {
                                                text: modelData.icon === "speed" ? "\u00BB" : "\u263E"
                                                color: Theme.c.onScrim
                                                font.pixelSize: 14
                                            }
                                            Text {
                                                text: modelData.text
                                                color: Theme.c.onScrim
                                                font.pixelSize: 12
                                                font.family: "monospace"
                                            }
                                        }
                                        TapHandler { onTapped: chrome.model.openOptions() }
                                    }
                                }
                            }
                        }
                    }
                }
                Row {
                    id: extras
                    objectName: "playerExtraButtons"
                    spacing: 4
                }
            }
        }
    }

    // ---- centre row
    Row {
        id: centreRow
        objectName: "playerCentreRow"
        anchors.centerIn: parent
        spacing: 0
        Repeater {
            model: chrome.layout.centre || []
            delegate: Item {
                required property var modelData
                required property int index
                readonly property bool nextToPlay: index > 0 && (modelData.id === "playPause" || (chrome.layout.centre[index - 1] || {}).id === "playPause")
                readonly property bool nextToEpisode: modelData.id === "nextEpisode" || (index > 0 && (chrome.layout.centre[index - 1] || {}).id === "previousEpisode")
                width: button.width + (index > 0 ? (nextToPlay ? chrome.layout.centreGap : nextToEpisode ? 12 : 0) : 0)
                height: button.height
                PlayerRoundButton {
                    id: button
                    objectName: modelData.name ? modelData.name : chrome.nameOf(modelData.id)
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    big: modelData.big
                    opacity: modelData.opacity
                    tip: modelData.tip
                    label: modelData.label
                    glyph: chrome.glyphOf(modelData.id)
                    skipSeconds: modelData.id === "skipBack" ? -(chrome.layout.skipSeconds || 5)
                               : modelData.id === "skipForward" ? (chrome.layout.skipSeconds || 5) : 0
                    onClicked: if (!modelData.inert) chrome.model.control(modelData.id)
                }
            }
        }
    }

    // ---- bottom
    Item {
        id: bottomBar
        objectName: "playerBottomBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        height: 48
        visible: !!(chrome.layout.seekBar || chrome.layout.volumeBar)
        HoverHandler { onHoveredChanged: if (chrome.model) chrome.model.setOverBar(hovered) }

        PlayerSeekBar {
            anchors.left: parent.left
            anchors.right: volume.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: !!chrome.layout.seekBar
            seeking: chrome.model ? chrome.model.seeking : null
        }
        Row {
            id: volume
            objectName: "playerVolumeControl"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            ChromeButton {
                objectName: "playerMute"
                readonly property real level: chrome.model ? chrome.model.volume : 100
                glyph: level <= 0 ? "\u25C1\u2715" : level < 50 ? "\u25C1)" : "\u25C1))"
                glyphSize: 18
                tip: level > 0 ? T.t("Mute (M)", "Sesi kapat (M)") : T.t("Unmute (M)", "Sesi aç (M)")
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
                Accessible.name: T.t("Volume", "Ses")
                onMoved: chrome.model.setVolume(value)
            }
        }
    }
}
