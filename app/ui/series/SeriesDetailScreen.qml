import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Nav
import Vexo.Series

// The series page: artwork, the top bar and info panel (beside the episodes from 700 px, above
// them below that), the resume button row or the pick bar, season chips and the episode rows.
FocusScope {
    id: screen
    objectName: "seriesScreen"
    property string itemKey
    readonly property alias seriesModel: model
    readonly property bool wide: width >= 700
    readonly property var info: model.info
    readonly property var actions: model.actions

    SeriesDetailModel {
        id: model
        view: screen
        itemKey: screen.itemKey
    }
    Component.onCompleted: Qt.callLater(model.guardBack)

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }
    ArtworkHero {
        anchors.fill: parent
        imageUrl: screen.info.picture || ""
        smallArtwork: !screen.info.pictureSharp
    }

    // --- the top bar

    Item {
        id: bar
        objectName: "seriesBar"
        width: parent.width
        height: 56
        Row {
            id: barStart
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            ToolIcon {
                objectName: "seriesBack"
                glyph: "arrow_back"
                tip: T.t("Back", "Geri")
                onClicked: Nav.of(screen) && Nav.of(screen).maybePop()
            }
        }
        Label {
            objectName: "seriesBarTitle"
            anchors.left: barStart.right
            anchors.leftMargin: 8
            anchors.right: barEnd.left
            anchors.verticalCenter: parent.verticalCenter
            text: model.collapsed ? (screen.info.title || "") : ""
            color: Theme.c.text
            font.pixelSize: 16
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Row {
            id: barEnd
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            ToolIcon {
                objectName: "seriesCollapse"
                glyph: model.collapsed ? "unfold_more" : "unfold_less"
                tip: model.collapsed ? T.t("Show series details", "Dizi detayını göster")
                                     : T.t("Hide series details", "Dizi detayını gizle")
                onClicked: model.toggleCollapsed()
            }
            ToolIcon {
                objectName: "seriesBell"
                visible: model.hasStore
                highlighted: model.following
                contentItem: BellIcon {
                    ringing: model.following
                    color: model.following ? Theme.c.accentText : Theme.c.text
                }
                tip: model.following ? T.t("Unfollow", "Takibi bırak")
                                     : T.t("Follow (new episode alerts)", "Takip et (yeni bölüm bildirimi)")
                onClicked: model.bell()
            }
            ToolIcon {
                objectName: "seriesFavorite"
                visible: model.hasStore
                glyph: model.favorite ? "heart" : "heart_outline"
                glyphColor: model.favorite ? Theme.c.accentText : Theme.c.text
                highlighted: model.favorite
                tip: model.favorite ? T.t("Remove from Favorites", "Favorilerden çıkar")
                                    : T.t("Add to Favorites", "Favorilere ekle")
                onClicked: model.toggleFavorite()
            }
            ToolIcon {
                objectName: "seriesMyList"
                visible: model.hasStore
                glyph: "folder_plus"
                tip: T.t("Add to My List", "Listeme ekle")
                onClicked: model.addToMyList()
            }
            ToolIcon {
                objectName: "seriesWatchedMenu"
                visible: model.hasStore
                enabled: model.hasEpisodes
                glyph: "done_all"
                tip: T.t("Watched status", "İzlenme durumu")
                onClicked: model.openWatchedMenu()
            }
        }
    }

    // --- the info panel

    Flickable {
        id: panel
        objectName: "seriesInfoPanel"
        x: 0
        y: bar.height
        width: screen.wide ? (model.collapsed ? 0 : 320) : screen.width
        height: screen.wide ? screen.height - bar.height
                            : (model.collapsed ? 0 : Math.min(panelBody.implicitHeight, screen.height * 0.45))
        contentHeight: panelBody.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

        Column {
            id: panelBody
            x: 16
            y: 12
            width: (screen.wide ? 320 : screen.width) - 32
            spacing: 0
            readonly property real implicitHeightWithMargins: implicitHeight + 24
            Row {
                width: parent.width
                spacing: 14
                NetImage {
                    objectName: "seriesCover"
                    width: 96
                    height: 144
                    radius: 10
                    source: screen.info.cover || ""
                    decodeWidth: 100
                    fillMode: Image.PreserveAspectCrop
                }
                Column {
                    width: parent.width - 96 - 14
                    spacing: 4
                    Label {
                        objectName: "seriesTitle"
                        width: parent.width
                        text: screen.info.title || ""
                        color: Theme.c.text
                        font.pixelSize: 20
                        font.bold: true
                        lineHeight: 1.15
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.Heading
                    }
                    MetaWrap {
                        objectName: "seriesMeta"
                        width: parent.width
                        texts: screen.info.meta || []
                        font.pixelSize: 13
                        spacing: 12
                    }
                    Row {
                        objectName: "seriesRating"
                        visible: (screen.info.rating || 0) > 0
                        spacing: 6
                        topPadding: 2
                        ToolTip.text: T.t("Rating from your IPTV provider (out of 10)", "IPTV sağlayıcınızın puanı (10 üzerinden)")
                        ToolTip.visible: ratingHover.hovered
                        HoverHandler { id: ratingHover }
                        StarRating { rating: screen.info.rating || 0; starSize: 16 }
                        Label {
                            text: screen.info.ratingText || ""
                            color: Theme.c.textSecondary
                            font.pixelSize: 12
                        }
                    }
                    Label {
                        objectName: "seriesWatchedChip"
                        visible: text !== ""
                        text: screen.info.watchedLabel || ""
                        color: Theme.c.success
                        font.pixelSize: 12
                        padding: 4
                        leftPadding: 8
                        rightPadding: 8
                        background: Rectangle {
                            radius: height / 2
                            color: "transparent"
                            border.color: Theme.c.success
                        }
                    }
                }
            }
            Item { width: 1; height: 12 }
            YourRatingBar {
                item: model.cardItem
                imdbId: screen.info.imdbId || ""
                originalTitle: screen.info.originalName || ""
                starSize: 24
            }
            Item { width: 1; height: 12; visible: plot.visible }
            Label {
                id: plot
                objectName: "seriesPlot"
                visible: text !== ""
                width: parent.width
                text: screen.info.plot || ""
                color: Theme.c.text
                font.pixelSize: 13
                lineHeight: 1.45
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 10; visible: cast.visible }
            Label {
                id: cast
                objectName: "seriesCast"
                visible: text !== ""
                width: parent.width
                text: screen.info.cast || ""
                color: Theme.c.textSecondary
                font.pixelSize: 13
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
    }

    // --- the content area

    Rectangle {
        id: content
        objectName: "seriesContent"
        x: screen.wide ? panel.width : 0
        y: (screen.wide ? bar.height : panel.y + panel.height) + 8
        width: screen.width - x
        height: screen.height - y
        color: Theme.c.bg

        BusyIndicator {
            anchors.centerIn: parent
            visible: model.loading
            running: visible
        }
        EmptyState {
            objectName: "seriesEmpty"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 420)
            visible: !model.loading && !model.hasEpisodes
            icon: "\u2298"
            message: model.emptyText
            primaryAction: model.canRetry ? { label: T.t("Try again", "Tekrar dene"), onPressed: () => model.retry() } : null
        }

        Column {
            id: top
            visible: !model.loading && model.hasEpisodes
            x: 12
            y: 8
            width: parent.width - 24
            spacing: 8

            Flow {
                objectName: "seriesActions"
                visible: screen.actions.shown === true
                width: parent.width
                spacing: 8
                Button {
                    objectName: "seriesPlay"
                    highlighted: true
                    text: "\u25B6  " + (screen.actions.primary || "")
                    onClicked: model.playPrimary()
                }
                Button {
                    objectName: "seriesFromStart"
                    visible: screen.actions.fromStart === true
                    flat: false  // outlined
                    text: "\u21BA  " + T.t("Play episode from start", "Bölümü baştan oynat")
                    onClicked: model.playFromStart()
                }
                Button {
                    objectName: "seriesDownload"
                    visible: screen.actions.download === true
                    flat: false  // outlined
                    text: "\u2193  " + T.t("Download season", "Sezonu indir")
                    onClicked: model.downloadSeason()
                }
                Button {
                    objectName: "seriesDeleteHistory"
                    visible: screen.actions.deleteHistory === true
                    flat: false  // outlined
                    palette.buttonText: Theme.c.danger
                    text: "\u21BA  " + T.t("Delete watch history", "İzleme geçmişini sil")
                    onClicked: model.deleteHistory()
                }
            }

            Column {
                objectName: "pickBar"
                visible: model.picking
                width: parent.width
                spacing: 4
                Row {
                    width: parent.width
                    ToolIcon {
                        objectName: "pickClose"
                        glyph: "close"
                        tip: T.t("Cancel", "Vazgeç")
                        onClicked: model.endPick()
                    }
                    Label {
                        objectName: "pickCount"
                        width: parent.width - 48 - pickAll.width
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.pickedCount + T.t(" selected", " seçildi")
                        color: Theme.c.text
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    Button {
                        id: pickAll
                        objectName: "pickAll"
                        flat: true
                        enabled: model.pickAllEnabled
                        text: T.t("Select All", "Tümünü Seç")
                        onClicked: model.pickAll()
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    Button {
                        objectName: "pickWatched"
                        highlighted: true
                        enabled: model.pickedCount > 0
                        text: "\u2714  " + T.t("Watched", "İzlendi")
                        onClicked: model.markPicked(true)
                    }
                    Button {
                        objectName: "pickUnwatched"
                        flat: true
                        enabled: model.pickedCount > 0
                        text: "\u2718  " + T.t("Unwatched", "İzlenmedi")
                        onClicked: model.markPicked(false)
                    }
                }
            }
        }

        WheelToHorizontal {
            id: chipsWheel
            y: top.y + top.height + (top.visible ? 8 : 0)
            width: parent.width
            height: 48
            visible: top.visible
            row: chips
            ListView {
                id: chips
                objectName: "seasonChips"
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: screen.seriesModel.seasons
                delegate: Chip {
                    required property var modelData
                    objectName: "season" + modelData.number
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    text: modelData.label
                    checkable: false
                    checked: modelData.selected
                    checkMark: false
                    onClicked: screen.seriesModel.selectSeason(modelData.number)
                    onPressAndHold: screen.seriesModel.holdSeason(modelData.number)
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: screen.seriesModel.holdSeason(modelData.number)
                    }
                }
            }
        }

        Loader {
            id: episodesLoader
            objectName: "episodeListHolder"
            y: chipsWheel.y + chipsWheel.height + 6
            width: parent.width
            height: parent.height - y
            visible: top.visible
            // A fresh list per season, opened at the model's offset.
            property string listId: model.listId
            onListIdChanged: { active = false; active = true }
            sourceComponent: ListView {
                objectName: "episodeList"
                property string listId: screen.seriesModel.listId
                clip: true
                model: screen.seriesModel.rows
                footer: Item { width: 1; height: 24 }
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                // Rows are 104 high and the footer 24; a list cannot open past its end.
                function place() {
                    contentY = Math.min(screen.seriesModel.listOffset, Math.max(0, count * 104 + 24 - height))
                }
                // Until the user scrolls, a list that changes height is placed again.
                property bool userMoved: false
                onMovementStarted: userMoved = true
                onHeightChanged: if (!userMoved) place()
                Component.onCompleted: Qt.callLater(place)
                delegate: EpisodeRow {
                    required property var modelData
                    episode: modelData
                    width: ListView.view.width
                    onTapped: (id) => screen.seriesModel.tapEpisode(id)
                    onHeld: (id) => screen.seriesModel.holdEpisode(id)
                    picking: screen.seriesModel.picking
                    holdable: screen.seriesModel.hasStore
                    seriesKey: screen.itemKey
                }
            }
        }
    }
}
