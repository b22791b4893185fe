import QtQuick
import Vexo

// One channel row: number, logo, name, favourite heart and variant count in a tile, and the
// heart button beside it while a user store exists. Its height is the list's fixed pitch.
Item {
    id: row
    property Item home: null
    property string listName: "channels"
    readonly property var vm: home ? home.vm : null
    // The row's roles, set by the view from its model.
    required property int index
    required property string itemKey
    required property string name
    required property var number
    required property string picture
    required property int variants
    required property bool favorite
    required property bool jump
    required property string spoken

    height: vm ? vm.rowExtent : TvScale.px(64) + 10

    TvFocusable {
        id: tile
        objectName: "tvChannel." + row.itemKey
        // Room on the left for the focus frame (5 px) and the row's zoom inside the clipping list.
        x: TvScale.px(9)
        width: row.width - TvScale.px(17) - (heartSlot.visible ? heartSlot.width + TvScale.px(6) : 0)
        height: TvScale.px(58)
        radius: 8
        focusScale: 1.01
        text: row.spoken
        TvFocus.label: row.jump ? "home.jump" : ""
        onSelect: row.vm.open(row.listName, row.index)

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: tile.focused ? Theme.c.accent : Theme.c.surface
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: TvScale.px(8)
                spacing: 0
                TvText {
                    objectName: "tvChannelNumber"
                    width: TvScale.px(48)
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: String(row.number)
                    tvStyle: "tvCaption"
                    color: tile.focused ? Theme.c.onAccent : Theme.c.textSecondary
                    Accessible.ignored: true
                }
                Rectangle {
                    width: TvScale.px(72)
                    height: TvScale.px(44)
                    anchors.verticalCenter: parent.verticalCenter
                    radius: 4
                    color: Theme.c.logoPlate
                    TvImage {
                        anchors.fill: parent
                        anchors.margins: 2
                        url: row.picture
                        fit: Image.PreserveAspectFit
                        decodeWidth: TvScale.px(66)
                    }
                }
                Item { width: TvScale.px(14); height: 1 }
                TvText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: tile.width - TvScale.px(8 + 48 + 72 + 14 + 16) - tail.width
                    text: row.name
                    tvStyle: "tvLabel"
                    font.weight: 600
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: tile.focused ? Theme.c.onAccent : Theme.c.text
                    Accessible.ignored: true
                }
                Row {
                    id: tail
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: TvScale.px(8)
                    // Made only while they show: a jump makes a screenful of rows at once.
                    Loader {
                        anchors.verticalCenter: parent.verticalCenter
                        active: row.favorite
                        visible: active
                        sourceComponent: TvText {
                            objectName: "tvChannelHeart"
                            text: "\u2665"
                            font.pixelSize: TvScale.px(20)
                            color: tile.focused ? Theme.c.onAccent : Theme.c.danger
                            Accessible.ignored: true
                        }
                    }
                    Loader {
                        anchors.verticalCenter: parent.verticalCenter
                        active: row.variants >= 2
                        visible: active
                        sourceComponent: TvText {
                            objectName: "tvChannelVariants"
                            text: row.variants + "\u00D7"
                            tvStyle: "tvCaption"
                            color: tile.focused ? Theme.c.onAccent : Theme.c.textSecondary
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }

    // The heart button: a step left returns to the tile.
    Item {
        id: heartSlot
        visible: row.vm ? row.vm.hasUser : false
        x: tile.x + tile.width + TvScale.px(6)
        width: TvScale.px(52)
        height: TvScale.px(58)
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Left) {
                TvFocusEngine.move(heart, TvFocusEngine.Left)
                event.accepted = true
            }
        }
        TvFocusable {
            id: heart
            objectName: "tvChannelFavorite." + row.itemKey
            anchors.fill: parent
            radius: 8
            focusScale: 1.06
            text: row.favorite ? T.t("Remove from Favorites", "Favorilerden çıkar") : T.t("Add to Favorites", "Favorilere ekle")
            onSelect: row.vm.toggleFavorite(row.index, row.listName)
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: heart.focused ? Theme.c.accent : Theme.c.surface
                TvText {
                    anchors.centerIn: parent
                    text: row.favorite ? "\u2665" : "\u2661"
                    font.pixelSize: TvScale.px(24)
                    color: heart.focused ? Theme.c.onAccent : (row.favorite ? Theme.c.danger : Theme.c.text)
                    Accessible.ignored: true
                }
            }
        }
    }
}
