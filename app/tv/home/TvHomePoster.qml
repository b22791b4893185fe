import QtQuick
import Vexo

// One poster tile of a grid: the picture (or the name while it is missing), the title strip when
// focused or when titles are shown, the watch badge; a long press opens the item options.
Item {
    id: poster
    property Item home: null
    property string listName: "posters"
    readonly property var vm: home ? home.vm : null
    // The row's roles, set by the view from its model.
    required property int index
    required property string itemKey
    required property string name
    required property string picture
    required property string year
    required property bool watched
    required property string watchCount
    required property string watchLabel
    required property bool jump
    required property bool firstOfRow
    readonly property bool showTitles: vm ? vm.showTitles : false

    Keys.onPressed: (event) => {
        if (!poster.firstOfRow && event.key === Qt.Key_Left) {
            TvFocusEngine.move(tile, TvFocusEngine.Left)
            event.accepted = true
        }
    }

    TvFocusable {
        id: tile
        objectName: "tvPoster." + poster.itemKey
        anchors.fill: parent
        radius: 10
        focusScale: 1.04
        longPressable: poster.vm ? poster.vm.hasUser : false
        text: poster.watchLabel !== "" ? poster.name + ", " + poster.watchLabel : poster.name
        TvFocus.label: poster.jump ? "home.jump" : ""
        onSelect: poster.vm.open(poster.listName, poster.index)
        onLongPress: poster.vm.options(poster.listName, poster.index)

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Theme.c.surfaceHigh
            clip: true
            TvImage {
                id: image
                anchors.fill: parent
                url: poster.picture
                decodeWidth: TvScale.px(170)
            }
            TvText {
                objectName: "tvPosterName"
                visible: !image.ready
                anchors.centerIn: parent
                width: parent.width - TvScale.px(16)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: poster.name
                tvStyle: "tvCaption"
                Accessible.ignored: true
            }
            // The title strip and the badge are made only while they show: a grid makes many
            // tiles at once, and most of them show neither.
            Loader {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                active: tile.focused || poster.showTitles
                sourceComponent: Rectangle {
                    height: strip.implicitHeight + TvScale.px(12)
                    color: Theme.c.scrim
                    Column {
                        id: strip
                        x: TvScale.px(8)
                        width: parent.width - TvScale.px(16)
                        anchors.verticalCenter: parent.verticalCenter
                        TvText {
                            width: parent.width
                            text: poster.name
                            tvStyle: "tvCaption"
                            font.weight: 600
                            color: Theme.c.onScrim
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                        TvText {
                            visible: poster.showTitles && poster.year !== ""
                            text: poster.year
                            tvStyle: "tvCaption"
                            color: Theme.c.onScrim
                            opacity: 0.8
                            Accessible.ignored: true
                        }
                    }
                }
            }
            Loader {
                x: TvScale.px(6)
                y: TvScale.px(6)
                active: poster.watched || poster.watchCount !== ""
                sourceComponent: TvHomeWatchBadge {
                    objectName: "tvPosterBadge"
                    watched: poster.watched
                    count: poster.watchCount
                }
            }
        }
    }
}
