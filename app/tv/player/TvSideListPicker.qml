import QtQuick
import Vexo

// The side list's category picker (`panel`, a TvSideList): the header and one 54 px row per
// category, first scrolled so that the chosen one is the fourth visible; OK picks a category.
Item {
    id: picker
    property QtObject panel: null
    readonly property color tint: Qt.rgba(Theme.c.accent.r, Theme.c.accent.g, Theme.c.accent.b, 0.18)

    function chosenTile() {
        if (!panel || panel.categoryCount === 0)
            return null
        const d = list.itemAtIndex(panel.chosenIndex)
        return d ? d.tile : null
    }

    TvText {
        id: head
        objectName: "tvSidePickerHeader"
        text: picker.panel ? picker.panel.pickerHeader : ""
        tvStyle: "tvCaption"
        width: parent.width
        elide: Text.ElideRight
    }

    TvScrollHint {
        anchors.fill: parent
        anchors.topMargin: head.height + TvScale.px(8)
        ListView {
            id: list
            objectName: "tvSidePicker"
            anchors.fill: parent
            model: picker.panel ? picker.panel.categories : []
            clip: true
            interactive: false
            cacheBuffer: TvScale.px(1200)
            boundsBehavior: Flickable.StopAtBounds
            TvFocus.group: true
            // Room above the first row and below the last for the focus frame.
            readonly property real frameRoom: TvScale.px(6)
            header: Item { width: 1; height: list.frameRoom }
            footer: Item { width: 1; height: list.frameRoom }
            Component.onCompleted: {
                if (!picker.panel)
                    return
                const most = Math.max(0, count * TvScale.px(54) + 2 * frameRoom - height)
                const offset = picker.panel.pickerOffset() * TvScale.px(54) / 54
                contentY = Math.min(offset > 0 ? offset + frameRoom : 0, most)
            }

            delegate: Item {
                id: slot
                required property int index
                required property var modelData
                readonly property Item tile: tile
                width: list.width
                height: TvScale.px(54)
                TvFocusable {
                    id: tile
                    objectName: "tvSidePick." + slot.modelData.id
                    TvFocus.label: slot.index === picker.panel.chosenIndex ? "tv-side-pick" : ""
                    // Room at the sides for the focus frame, which reaches 7 px past a row.
                    x: TvScale.px(8)
                    width: slot.width - TvScale.px(16)
                    height: TvScale.px(48)
                    radius: 8
                    focusScale: 1.01
                    text: slot.modelData.label
                    selected: slot.modelData.chosen
                    onSelect: picker.panel.pickCat(slot.modelData.id)
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: tile.focused ? Theme.c.accent : slot.modelData.chosen ? picker.tint : Theme.c.bg
                        Rectangle {
                            visible: slot.modelData.chosen
                            width: TvScale.px(3)
                            height: parent.height
                            color: Theme.c.accent
                        }
                        TvText {
                            x: TvScale.px(14)
                            width: parent.width - TvScale.px(28)
                            anchors.verticalCenter: parent.verticalCenter
                            text: slot.modelData.label
                            tvStyle: "tvLabel"
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            color: tile.focused ? Theme.c.onAccent : Theme.c.text
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
