import QtQuick
import Vexo

// The Favorites tab: favourite channels as numbered rows, then favourite movies and series as a
// six-column poster grid, each under a heading with its count. One list of lines, so that only
// the lines that show are made.
ListView {
    id: favs
    property Item home: null
    readonly property var vm: home ? home.vm : null
    readonly property real cell: (width - 5 * TvScale.px(14)) / 6

    model: vm ? vm.favLines : null
    cacheBuffer: TvScale.px(1200)
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // The focus engine moves the focus; the view must not.
    keyNavigationEnabled: false

    delegate: Item {
        id: line
        required property string lineKind
        required property int itemRow
        required property int span
        required property var posters
        // A channel line's roles.
        required property string itemKey
        required property string name
        required property var number
        required property string picture
        required property int variants
        required property bool favorite
        required property bool jump
        required property string spoken

        width: favs.width
        height: content.item ? content.item.height : 0

        Loader {
            id: content
            width: parent.width
            sourceComponent: line.lineKind === "channel" ? channelLine
                           : line.lineKind === "posters" ? posterLine : headingLine
        }

        Component {
            id: headingLine
            TvText {
                readonly property bool channels: line.lineKind === "channelsHeading"
                objectName: channels ? "tvFavChannelsHeading" : "tvFavPostersHeading"
                topPadding: TvScale.px(4)
                bottomPadding: TvScale.px(8)
                text: (channels ? T.t("Channels", "Kanallar") : T.t("Movies & Series", "Filmler ve Diziler")) + " ("
                      + (favs.vm ? (channels ? favs.vm.favChannels.count : favs.vm.favPosters.count) : 0) + ")"
                tvStyle: "tvLabel"
                font.weight: 700
            }
        }
        Component {
            id: channelLine
            TvHomeChannelRow {
                home: favs.home
                listName: "favChannels"
                index: line.itemRow
                itemKey: line.itemKey
                name: line.name
                number: line.number
                picture: line.picture
                variants: line.variants
                favorite: line.favorite
                jump: line.jump
                spoken: line.spoken
            }
        }
        Component {
            id: posterLine
            Item {
                height: favs.cell * 1.5 + TvScale.px(14)
                Row {
                    spacing: TvScale.px(14)
                    Repeater {
                        model: line.span
                        delegate: Item {
                            id: slot
                            required property int index
                            readonly property var tile: line.posters[index] || ({})
                            width: favs.cell
                            height: favs.cell * 1.5
                            TvHomePoster {
                                anchors.fill: parent
                                home: favs.home
                                listName: "favPosters"
                                index: line.itemRow + slot.index
                                itemKey: slot.tile.itemKey || ""
                                name: slot.tile.name || ""
                                picture: slot.tile.picture || ""
                                year: slot.tile.year || ""
                                watched: slot.tile.watched || false
                                watchCount: slot.tile.watchCount || ""
                                watchLabel: slot.tile.watchLabel || ""
                                jump: slot.tile.jump || false
                                firstOfRow: slot.index === 0
                            }
                        }
                    }
                }
            }
        }
    }
}
