import QtQuick
import Vexo

// The Favorites tab: favourite channels as numbered rows, then favourite movies and series as a
// six-column poster grid, each under a heading with its count. One list of lines, so that only
// the lines that show are made.
Item {
    id: favs
    property Item home: null
    readonly property var vm: home ? home.vm : null
    readonly property real cell: (width - 5 * TvScale.px(14)) / 6

    // A line costs a millisecond or more (a poster line several), and a screenful at once holds
    // the switch to the tab for more than a frame: the first lines come with the tab, then a few
    // more after each frame, down the view and on through the look-ahead below it.
    readonly property real step: TvScale.px(200)
    readonly property real buffer: TvScale.px(1200)
    // How far down from the view's top lines are made.
    property real reach: step
    property bool growing: false
    readonly property real tallest: cell * 1.5 + TvScale.px(14)

    function grow() {
        growing = false
        const full = height + buffer
        if (!visible || list.count === 0 || reach >= full)
            return
        reach = Math.min(full, reach + step)
        later()
    }
    function later() {
        if (!growing) {
            growing = true
            TvFrame.after(favs, grow)
        }
    }
    // Once the tab is left it holds no lines, and the next switch to it starts small again. A
    // page over the home hides the tab too, but its lines stay.
    readonly property int items: vm ? vm.favChannels.count + vm.favPosters.count : 0
    onItemsChanged: if (items === 0) reach = step
    onVisibleChanged: if (visible) later()

    // Every line of the view at once: the focus comes in by an ordinary move, which must find
    // the line beside the menu entry.
    function fill() {
        if (reach < height) {
            reach = height
            list.forceLayout()
        }
        later()
    }

    // However fast the focus moves, the lines on both sides of the focused one are made before
    // the next move looks for them (a held arrow or a page key outruns the growth).
    function aroundFocus() {
        const w = favs.Window.window
        let line = w ? w.activeFocusItem : null
        while (line && line.parent !== list.contentItem)
            line = line.parent
        if (!line)
            return
        const top = list.contentY
        const below = line.y + line.height + tallest - top
        const above = top - line.y + tallest
        const need = Math.max(height, below, height + above)
        if (need > reach) {
            reach = need
            list.forceLayout()
        }
    }
    Connections {
        target: favs.Window.window
        enabled: favs.visible
        function onActiveFocusItemChanged() { favs.aroundFocus() }
    }

    ListView {
        id: list
        objectName: "tvHomeFavorites"
        width: parent.width
        height: Math.min(parent.height, favs.reach)
        model: favs.vm ? favs.vm.favLines : null
        cacheBuffer: Math.max(0, favs.reach - favs.height)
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

            width: list.width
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
}
