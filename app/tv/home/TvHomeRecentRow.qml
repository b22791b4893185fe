import QtQuick
import Vexo

// The Recently Watched row of the catalog tabs: a heading with the own-section and All chips,
// then a lazily built row of tiles (or a hint when the chosen side has none).
Column {
    id: recentRow
    property Item home: null
    readonly property var vm: home ? home.vm : null
    // The tile, and room above and below it for the focus frame (5 px) and the zoom.
    readonly property real frameRoom: 8
    readonly property real tileHeight: TvScale.px(165) + 2 * frameRoom + 10
    spacing: 0
    objectName: "tvHomeRecentRow"

    Row {
        spacing: TvScale.px(14)
        height: TvScale.px(48)
        TvText {
            anchors.verticalCenter: parent.verticalCenter
            text: T.t("Recently Watched", "Son İzlenenler")
            tvStyle: "tvLabel"
            font.weight: 700
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: TvScale.px(8)
            TvFocus.group: true
            Repeater {
                model: [
                    { all: false, name: "own" },
                    { all: true, name: "all" }
                ]
                delegate: Item {
                    id: chipSlot
                    required property var modelData
                    required property int index
                    width: chip.implicitWidth + TvScale.px(8)
                    height: TvScale.px(40)
                    Keys.onPressed: (event) => {
                        if (chipSlot.index > 0 && event.key === Qt.Key_Left) {
                            TvFocusEngine.move(chip, TvFocusEngine.Left)
                            event.accepted = true
                        }
                    }
                    TvChip {
                        id: chip
                        objectName: "tvRecent." + chipSlot.modelData.name
                        anchors.centerIn: parent
                        height: TvScale.px(36)
                        text: chipSlot.modelData.all ? T.t("All", "Tümü") : (recentRow.vm ? recentRow.vm.recentOwnLabel : "")
                        selected: recentRow.vm ? recentRow.vm.recentAll === chipSlot.modelData.all : false
                        TvFocus.enabled: recentRow.vm ? recentRow.vm.contentFocused : false
                        onSelect: recentRow.vm.setRecentAll(chipSlot.modelData.all)
                    }
                }
            }
        }
    }
    Item { width: 1; height: TvScale.px(4) }

    TvText {
        objectName: "tvHomeRecentHint"
        visible: recentRow.vm ? recentRow.vm.recent.count === 0 : false
        topPadding: TvScale.px(8)
        bottomPadding: TvScale.px(8)
        text: T.t("Nothing watched here yet. Pick All to see everything.",
                  "Burada henüz izlenen yok. Hepsini görmek için Tümü'nü seçin.")
        tvStyle: "tvCaption"
    }

    ListView {
        id: tiles
        objectName: "tvHomeRecentTiles"
        visible: count > 0
        // Room on the left for the first tile's focus frame inside the clipping list.
        x: -recentRow.frameRoom
        width: recentRow.width + recentRow.frameRoom
        header: Item { width: recentRow.frameRoom; height: 1 }
        height: visible ? recentRow.tileHeight : 0
        orientation: ListView.Horizontal
        model: recentRow.vm ? recentRow.vm.recent : null
        cacheBuffer: TvScale.px(600)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // The focus engine moves the focus; the view must not.
        keyNavigationEnabled: false
        delegate: Item {
            id: slot
            required property int index
            required property string itemKey
            required property string kind
            required property string name
            required property string picture
            required property bool watched
            required property string watchCount
            required property string watchLabel
            required property real progress
            required property string recentLabel
            required property string spoken
            readonly property bool channel: kind === "live"
            width: (channel ? 0.9 : 2 / 3) * TvScale.px(165) + TvScale.px(14)
            height: recentRow.tileHeight
            Keys.onPressed: (event) => {
                if (slot.index > 0 && event.key === Qt.Key_Left) {
                    TvFocusEngine.move(tile, TvFocusEngine.Left)
                    event.accepted = true
                }
            }
            TvFocusable {
                id: tile
                objectName: "tvRecentTile." + slot.itemKey
                width: slot.width - TvScale.px(14)
                height: TvScale.px(165)
                y: recentRow.frameRoom
                radius: 10
                focusScale: 1.04
                longPressable: !slot.channel && recentRow.vm && recentRow.vm.hasUser
                text: slot.spoken
                onSelect: recentRow.vm.open("recent", slot.index)
                onLongPress: recentRow.vm.options("recent", slot.index)
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    clip: true
                    color: slot.channel ? Theme.c.logoPlate : Theme.c.surfaceHigh
                    TvImage {
                        id: image
                        x: slot.channel ? TvScale.px(12) : 0
                        y: slot.channel ? TvScale.px(12) : 0
                        width: parent.width - (slot.channel ? TvScale.px(24) : 0)
                        height: parent.height - (slot.channel ? TvScale.px(60) : 0)
                        url: slot.picture
                        fit: slot.channel ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                        decodeWidth: TvScale.px(110)
                    }
                    TvText {
                        visible: !slot.channel && !image.ready
                        anchors.centerIn: parent
                        width: parent.width - TvScale.px(12)
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: slot.name
                        tvStyle: "tvCaption"
                        Accessible.ignored: true
                    }
                    Rectangle {
                        visible: tile.focused || slot.channel || slot.recentLabel !== ""
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: stripText.implicitHeight + TvScale.px(10)
                        color: Theme.c.scrim
                        Column {
                            id: stripText
                            x: TvScale.px(6)
                            width: parent.width - TvScale.px(12)
                            anchors.verticalCenter: parent.verticalCenter
                            TvText {
                                visible: tile.focused || slot.channel
                                width: parent.width
                                text: slot.name
                                tvStyle: "tvCaption"
                                font.weight: 600
                                color: Theme.c.onScrim
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                Accessible.ignored: true
                            }
                            TvText {
                                visible: slot.recentLabel !== ""
                                text: slot.recentLabel
                                tvStyle: "tvCaption"
                                color: Theme.c.onScrim
                                opacity: 0.85
                                Accessible.ignored: true
                            }
                        }
                    }
                    Rectangle {
                        objectName: "tvRecentProgress"
                        visible: slot.progress > 0
                        anchors.left: parent.left
                        anchors.bottom: parent.bottom
                        height: TvScale.px(4)
                        width: parent.width * slot.progress
                        color: Theme.c.accent
                    }
                    TvHomeWatchBadge {
                        objectName: "tvRecentBadge"
                        x: TvScale.px(6)
                        y: TvScale.px(6)
                        watched: slot.watched
                        count: slot.watchCount
                    }
                }
            }
        }
    }
    Item { width: 1; height: TvScale.px(14) }
}
