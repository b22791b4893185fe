import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Movie
import Vexo.Nav

// A movie's page: the header over the artwork (poster, title, facts, ratings, the user's own
// stars, play or resume and the other actions), then the overview, director and cast. The
// rules live in MovieDetailModel.
FocusScope {
    id: screen
    objectName: "movieDetailScreen"
    property var route
    readonly property alias movie: model

    MovieDetailModel {
        id: model
        view: screen
        route: screen.route
    }
    readonly property var cardInfo: Cards.info(model.item)

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }

    Flickable {
        id: page
        objectName: "movieScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 40
        boundsBehavior: Flickable.StopAtBounds
        // The page can always be scrolled.
        interactive: true
        clip: true
        ScrollBar.vertical: ScrollBar { }

        Column {
            id: column
            width: page.width
            spacing: 0

            ArtworkHero {
                id: hero
                width: parent.width
                height: heroColumn.height + 32
                imageUrl: model.backdrop !== "" ? model.backdrop : model.poster
                smallArtwork: model.backdrop === ""

                Column {
                    id: heroColumn
                    x: 16
                    y: 8
                    width: hero.width - 32
                    spacing: 12

                    // Back, favourite, My List.
                    Row {
                        spacing: 4
                        ToolButton {
                            objectName: "movieBack"
                            text: "\u2190"
                            font.pixelSize: 22
                            Accessible.name: T.t("Back", "Geri")
                            ToolTip.text: T.t("Back", "Geri")
                            ToolTip.visible: hovered
                            onClicked: Nav.of(screen) && Nav.of(screen).maybePop()
                        }
                        ToolButton {
                            objectName: "movieFavorite"
                            visible: model.hasUser
                            contentItem: ShellGlyph {
                                objectName: "movieFavoriteGlyph"
                                name: model.favorite ? "heart" : "heart_outline"
                                size: 22
                                color: model.favorite ? Theme.c.accentText : Theme.c.text
                            }
                            Accessible.name: ToolTip.text
                            ToolTip.text: model.favorite ? T.t("Remove from Favorites", "Favorilerden çıkar")
                                                         : T.t("Add to Favorites", "Favorilere ekle")
                            ToolTip.visible: hovered
                            onClicked: model.toggleFavorite()
                        }
                        ToolButton {
                            objectName: "movieAddToList"
                            visible: model.hasUser
                            text: "+"
                            font.pixelSize: 22
                            Accessible.name: ToolTip.text
                            ToolTip.text: T.t("Add to My List", "Listeme ekle")
                            ToolTip.visible: hovered
                            onClicked: model.addToList()
                        }
                    }

                    // Poster and details, side by side above 560 points.
                    Flow {
                        id: body
                        readonly property bool wide: width > 560
                        width: parent.width
                        spacing: wide ? 20 : 16
                        flow: Flow.LeftToRight

                        NetImage {
                            objectName: "moviePoster"
                            width: body.wide ? 180 : 130
                            height: body.wide ? 270 : 195
                            source: model.poster
                            decodeWidth: width
                            fillMode: Image.PreserveAspectCrop
                            radius: 14
                            placeholder: Component {
                                Rectangle { radius: 14; color: Theme.c.surfaceHigh }
                            }
                        }

                        Column {
                            id: details
                            width: body.wide ? body.width - 180 - body.spacing : body.width
                            spacing: 10

                            Label {
                                objectName: "movieTitle"
                                width: parent.width
                                text: model.title
                                font.pixelSize: 24
                                font.bold: true
                                wrapMode: Text.WordWrap
                                Accessible.role: Accessible.Heading
                            }
                            MetaWrap {
                                objectName: "movieFacts"
                                width: parent.width
                                texts: model.facts
                                font.pixelSize: 13
                                spacing: 12
                            }
                            WatchedChip {
                                visible: model.watched
                                mark: model.watchMark
                            }
                            Flow {
                                objectName: "movieRatings"
                                width: parent.width
                                spacing: 14
                                Row {
                                    visible: model.imdbRating !== ""
                                    spacing: 6
                                    Rectangle {
                                        width: imdbLabel.implicitWidth + 10
                                        height: imdbLabel.implicitHeight + 4
                                        radius: 4
                                        color: "#F5C518"
                                        anchors.verticalCenter: parent.verticalCenter
                                        Text {
                                            id: imdbLabel
                                            anchors.centerIn: parent
                                            text: "IMDb"
                                            color: "black"
                                            font.pixelSize: 12
                                            font.weight: Font.ExtraBold
                                        }
                                    }
                                    Label {
                                        objectName: "movieImdb"
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: model.imdbRating
                                        font.bold: true
                                    }
                                    Label {
                                        visible: model.imdbVotes !== ""
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "  (" + model.imdbVotes + T.t(" votes)", " oy)")
                                        font.pixelSize: 12
                                        color: Theme.c.textSecondary
                                    }
                                }
                                Row {
                                    objectName: "movieProviderRating"
                                    visible: model.providerRating > 0
                                    spacing: 6
                                    StarRating {
                                        anchors.verticalCenter: parent.verticalCenter
                                        rating: model.providerRating
                                        starSize: 18
                                    }
                                    Label {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: model.providerRatingText
                                    }
                                    HoverHandler { id: ratingHover }
                                    ToolTip.visible: ratingHover.hovered
                                    ToolTip.text: T.t("Rating from your IPTV provider (out of 10)",
                                                      "IPTV sağlayıcınızın puanı (10 üzerinden)")
                                }
                                Row {
                                    objectName: "movieLanguage"
                                    visible: model.langVerdict >= 0
                                    height: Math.max(44, langLabel.implicitHeight)
                                    spacing: 6
                                    LangBadge {
                                        id: badge
                                        anchors.verticalCenter: parent.verticalCenter
                                        info: screen.cardInfo
                                        size: 18
                                    }
                                    Label {
                                        id: langLabel
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: model.langText
                                    }
                                    TapHandler { onTapped: badge.explain() }
                                }
                            }
                            YourRatingBar {
                                item: model.item
                                imdbId: model.imdbId
                                originalTitle: model.originalTitle
                                starSize: 26
                            }
                            Flow {
                                objectName: "movieActions"
                                width: parent.width
                                spacing: 10
                                Button {
                                    objectName: "movieResume"
                                    visible: model.resumable
                                    highlighted: true
                                    text: "\u25B6  " + model.resumeText
                                    onClicked: model.play(true)
                                }
                                Button {
                                    objectName: "moviePlayFromStart"
                                    visible: model.resumable
                                    flat: false  // outlined
                                    text: "\u21BA  " + T.t("Play from start", "Baştan oynat")
                                    onClicked: model.play(false)
                                }
                                Button {
                                    objectName: "moviePlay"
                                    visible: !model.resumable
                                    highlighted: true
                                    text: "\u25B6  " + T.t("Play", "Oynat")
                                    onClicked: model.play(false)
                                }
                                OfflineButton {
                                    objectName: "movieOffline"
                                    visible: model.hasUser
                                    itemKey: model.item ? model.item.key : ""
                                }
                                Button {
                                    objectName: "markWatched"
                                    visible: model.hasUser
                                    flat: false  // outlined
                                    text: model.watched ? T.t("Mark as unwatched", "İzlenmedi olarak işaretle")
                                                        : T.t("Mark as watched", "İzlendi olarak işaretle")
                                    onClicked: model.toggleWatched()
                                }
                                Button {
                                    objectName: "movieDeleteHistory"
                                    visible: model.hasUser && model.hasProgress
                                    flat: true
                                    text: T.t("Delete watch history", "İzleme geçmişini sil")
                                    palette.buttonText: Theme.c.danger
                                    onClicked: model.deleteHistory()
                                }
                            }
                            Rectangle {
                                objectName: "movieProgress"
                                visible: model.resumable
                                width: 260
                                height: 3
                                color: Theme.c.divider
                                Rectangle {
                                    width: parent.width * Math.max(0, Math.min(1, model.progress))
                                    height: parent.height
                                    color: Theme.c.accent
                                }
                            }
                        }
                    }
                }
            }

            BusyIndicator {
                objectName: "movieLoading"
                visible: model.loading
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
            }

            Column {
                x: 16
                width: parent.width - 32
                spacing: 20
                topPadding: 16

                Column {
                    objectName: "movieOverview"
                    visible: model.plot !== ""
                    width: parent.width
                    spacing: 8
                    Label {
                        text: T.t("Overview", "Özet")
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                    }
                    Label {
                        width: parent.width
                        text: model.plot
                        wrapMode: Text.WordWrap
                        lineHeight: 1.5
                    }
                }
                Column {
                    objectName: "movieDirector"
                    visible: model.director !== ""
                    width: parent.width
                    spacing: 8
                    Label {
                        text: T.t("Director", "Yönetmen")
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                    }
                    Label {
                        width: parent.width
                        text: model.director
                        wrapMode: Text.WordWrap
                    }
                }
                Column {
                    objectName: "movieCast"
                    visible: model.cast.length > 0
                    width: parent.width
                    spacing: 8
                    Label {
                        text: T.t("Cast", "Oyuncular")
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: screen.movie.cast
                            Rectangle {
                                required property string modelData
                                width: castName.implicitWidth + 36
                                height: 32
                                radius: 16
                                color: Theme.c.surfaceHigh
                                Text {
                                    x: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "\u263A"
                                    color: Theme.c.textSecondary
                                    font.pixelSize: 13
                                }
                                Text {
                                    id: castName
                                    x: 26
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: parent.modelData
                                    color: Theme.c.text
                                    font.pixelSize: 13
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
