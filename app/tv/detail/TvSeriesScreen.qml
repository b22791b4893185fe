import QtQuick
import Vexo
import Vexo.Nav

// The TV page of one catalog series over its view-model (`page`, a TvSeriesPage): the compact
// header, then the season chips with "Watched status" and the selected season's episodes, or the
// spinner, or the message of an empty or failed load with "Try again". Back pops the page.
FocusScope {
    id: screen
    objectName: "tvSeriesScreen"
    property QtObject page: null
    readonly property var p: page

    Rectangle {
        anchors.fill: parent
        color: Theme.c.bg
    }

    function routeCurrent() {
        const r = Nav.routeOf(screen)
        return !r || r.current
    }
    // The main button (or "Try again") takes the focus when nothing on the page holds it.
    function repairFocus() {
        TvFrame.after(screen, () => {
            if (!screen.visible || !screen.Window.window || !screen.routeCurrent())
                return
            if (TvFocusEngine.focusedTile(screen) !== null)
                return
            // While the episodes load nothing takes it, so the main button can when they come.
            if (primary.visible)
                TvFocusEngine.focusItem(primary)
            else if (retry.visible)
                TvFocusEngine.focusItem(retry)
            else if (screen.p && !screen.p.loading)
                TvFocusEngine.focusItem(fav)
        })
    }
    Component.onCompleted: repairFocus()
    Connections {
        target: screen.p
        function onChanged() { screen.repairFocus() }
        function onEpisodesChanged() { episodes.positionViewAtBeginning() }
        function onFocusChip(season) {
            TvFrame.after(screen, () => {
                if (!screen.visible || !screen.routeCurrent())
                    return
                for (let i = 0; i < chips.count; ++i) {
                    const chip = chips.itemAt(i)
                    if (chip && chip.number === season)
                        TvFocusEngine.focusItem(chip)
                }
            })
        }
    }

    Column {
        id: column
        anchors.fill: parent
        anchors.leftMargin: TvSafeArea.tvSafe.left
        anchors.rightMargin: TvSafeArea.tvSafe.right
        anchors.topMargin: TvSafeArea.tvSafe.top
        anchors.bottomMargin: TvSafeArea.tvSafe.bottom

        TvDetailHeader {
            id: header
            width: parent.width
            height: implicitHeight
            large: false
            title: screen.p ? screen.p.title : ""
            picture: screen.p ? screen.p.picture : ""
            meta: screen.p ? screen.p.meta : ""
            markLabel: screen.p ? screen.p.markLabel : ""
            markWatched: screen.p ? screen.p.markWatched : false
            plot: screen.p ? screen.p.plot : ""
            rating: screen.p ? screen.p.rating : null

            TvButton {
                id: primary
                objectName: "primary"
                visible: screen.p !== null && screen.p.primaryShown
                primary: true
                icon: "\u25B6"
                text: screen.p ? screen.p.primaryText : ""
                onSelect: screen.p.playPrimary()
            }
            TvButton {
                objectName: "start"
                visible: screen.p !== null && screen.p.startShown
                icon: "\u21BA"
                text: T.t("Play episode from start", "Bölümü baştan oynat")
                onSelect: screen.p.playFromStart()
            }
            TvButton {
                id: fav
                objectName: "fav"
                icon: screen.p && screen.p.favorite ? "\u2665" : "\u2661"
                text: screen.p ? screen.p.favoriteText : ""
                onSelect: screen.p.toggleFavorite()
            }
        }

        Item { width: 1; height: TvScale.px(20) }

        TvBusyRing {
            objectName: "tvSeriesLoading"
            visible: screen.p !== null && screen.p.loading
            anchors.horizontalCenter: parent.horizontalCenter
            color: Theme.c.accent
        }

        Column {
            visible: screen.p !== null && !screen.p.loading && screen.p.message !== ""
            width: parent.width
            spacing: TvScale.px(16)
            TvText {
                objectName: "tvSeriesMessage"
                width: parent.width
                text: screen.p ? screen.p.message : ""
                tvStyle: "tvLabel"
                color: screen.p && screen.p.failed ? Theme.c.danger : Theme.c.textSecondary
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            TvButton {
                id: retry
                objectName: "tvSeriesRetry"
                visible: screen.p !== null && screen.p.retryShown
                icon: "\u21BB"
                text: T.t("Try again", "Tekrar dene")
                onSelect: screen.p.retry()
            }
        }

        FocusScope {
            id: seasonRow
            visible: screen.p !== null && !screen.p.loading && screen.p.message === ""
            width: parent.width
            height: TvScale.px(56)
            TvFocus.group: true
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: TvScale.px(10)
                Repeater {
                    id: chips
                    model: screen.p ? screen.p.seasons : []
                    TvChip {
                        required property var modelData
                        readonly property int number: modelData.number
                        objectName: "tvSeasonChip" + number
                        height: TvScale.px(40)
                        text: modelData.label
                        selected: screen.p !== null && screen.p.season === number
                        longPressable: screen.p !== null && screen.p.hasUser
                        onSelect: screen.p.pickSeason(number)
                        onLongPress: screen.p.seasonOptions(number)
                    }
                }
                TvButton {
                    objectName: "tvSeriesWatched"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: screen.p !== null && screen.p.hasUser
                    icon: "\u2713"
                    text: T.t("Watched status", "İzlenme durumu")
                    onSelect: screen.p.watchedStatus()
                }
            }
        }

        Item { width: 1; height: TvScale.px(12); visible: seasonRow.visible }

        ListView {
            id: episodes
            objectName: "tvSeriesEpisodes"
            // Room around the rows for the focused row's frame and zoom.
            readonly property real frameRoom: 12
            visible: seasonRow.visible
            x: -frameRoom
            width: parent.width + 2 * frameRoom
            header: Item { width: 1; height: episodes.frameRoom }
            footer: Item { width: 1; height: episodes.frameRoom }
            height: Math.max(0, column.height - y)
            clip: true
            interactive: false
            cacheBuffer: 900
            spacing: TvScale.px(8)
            TvFocus.group: true
            model: screen.p ? screen.p.episodes : []
            onActiveFocusChanged: if (screen.p) screen.p.setListFocused(activeFocus)

            delegate: TvFocusable {
                id: row
                required property var modelData
                required property int index
                readonly property string episodeId: modelData.id
                readonly property bool pointer: screen.p !== null && screen.p.pointerId === episodeId
                readonly property real progress: screen.p ? (screen.p.revision, screen.p.progressOf(episodeId)) : 0
                readonly property bool watched: screen.p ? (screen.p.revision, screen.p.watchedOf(episodeId)) : false
                readonly property var download: screen.p ? (screen.p.downloadRevision, screen.p.downloadOf(episodeId)) : ({})
                objectName: "tvEpisode." + episodeId
                x: episodes.frameRoom
                width: episodes.width - 2 * episodes.frameRoom
                height: box.implicitHeight
                radius: 8
                focusScale: 1.01
                text: modelData.code + " " + modelData.title
                longPressable: screen.p !== null && screen.p.hasUser
                onSelect: screen.p.playEpisode(index)
                onLongPress: screen.p.episodeOptions(index)

                Rectangle {
                    id: box
                    anchors.fill: parent
                    implicitHeight: line.implicitHeight + 2 * TvScale.px(10)
                    radius: 8
                    color: row.focused ? Theme.c.surfaceHigh : (row.pointer ? Theme.c.selectedFill : Theme.c.surface)
                    Rectangle {
                        width: TvScale.px(3)
                        height: parent.height
                        radius: 2
                        color: row.pointer ? Theme.c.accent : "transparent"
                    }
                    Row {
                        id: line
                        x: TvScale.px(10)
                        width: parent.width - 2 * TvScale.px(10)
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 0
                        TvText {
                            id: code
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData.code
                            tvStyle: "tvCaption"
                            Accessible.ignored: true
                        }
                        Item { width: TvScale.px(16); height: 1 }
                        TvText {
                            objectName: "tvEpisodeTitle"
                            anchors.verticalCenter: parent.verticalCenter
                            width: line.width - code.width - TvScale.px(16) - tail.width
                            text: row.modelData.title
                            tvStyle: "tvLabel"
                            font.weight: 600
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                        Row {
                            id: tail
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: TvScale.px(10)
                            Rectangle {
                                objectName: "tvEpisodeProgress"
                                visible: row.progress > 0
                                anchors.verticalCenter: parent.verticalCenter
                                width: TvScale.px(120)
                                height: TvScale.px(4)
                                radius: height / 2
                                color: Theme.c.surfaceHigher
                                Rectangle {
                                    width: parent.width * Math.min(1, row.progress)
                                    height: parent.height
                                    radius: parent.radius
                                    color: Theme.c.accent
                                }
                            }
                            TvDownloadMark {
                                anchors.verticalCenter: parent.verticalCenter
                                state_: row.download.state || ""
                                progress: row.download.progress || 0
                                label: row.download.label || ""
                            }
                            TvText {
                                objectName: "tvEpisodeWatched"
                                visible: row.watched
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\u2714"
                                font.pixelSize: TvScale.px(20)
                                color: Theme.c.success
                                Accessible.name: T.t("Watched", "İzlendi")
                            }
                        }
                    }
                }
            }
        }
    }
}
