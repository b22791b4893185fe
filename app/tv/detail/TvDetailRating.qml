import QtQuick
import Vexo

// The user's own stars on a detail page: the caption, five star tiles, "Clear rating" while
// rated, and the status text. The row sees key-downs and repeats before the focus moves: a held
// OK rates once, and the focus does not leave the row sideways. All rules are the model's
// (`rating`, a TvMyRating); without a user store the row takes no space.
Item {
    id: row
    property QtObject rating: null
    readonly property var r: rating
    readonly property bool shown: r !== null && r.shown

    visible: shown
    implicitWidth: line.implicitWidth
    implicitHeight: shown ? line.implicitHeight : 0

    function star(n) {
        return stars.itemAt(n - 1)
    }

    Keys.onPressed: (event) => {
        if (row.r && row.r.key(event.key, event.isAutoRepeat))
            event.accepted = true
    }

    Row {
        id: line
        width: row.width
        spacing: 0

        TvText {
            anchors.verticalCenter: parent.verticalCenter
            text: row.r ? row.r.caption : ""
            tvStyle: "tvCaption"
        }
        Item { width: TvScale.px(12); height: 1 }
        Repeater {
            id: stars
            model: 5
            Item {
                required property int index
                readonly property int number: index + 1
                readonly property Item focusTile: tile
                width: tile.width + TvScale.px(4)
                height: tile.height
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                TvFocusable {
                    id: tile
                    objectName: "tvRatingStar" + number
                    width: TvScale.px(34) + 2 * TvScale.px(3)
                    height: width
                    radius: TvScale.px(8)
                    focusScale: 1.12
                    text: row.r ? row.r.caption + " " + number : ""
                    onFocusedChanged: if (row.r) row.r.starFocus(number, focused)
                    onSelect: if (row.r) row.r.activate(number)
                    TvText {
                        objectName: "tvRatingStarIcon"
                        anchors.centerIn: parent
                        readonly property bool filled: row.r !== null && number <= row.r.shownValue
                        text: filled ? "\u2605" : "\u2606"
                        color: Theme.c.accent
                        font.pixelSize: TvScale.px(34)
                        Accessible.ignored: true
                    }
                }
            }
        }
        Item { width: TvScale.px(8); height: 1; visible: clear.visible }
        TvFocusable {
            id: clear
            objectName: "tvRatingClear"
            visible: row.r !== null && row.r.current > 0
            anchors.verticalCenter: parent.verticalCenter
            radius: TvScale.px(18)
            focusScale: 1.04
            text: row.r ? row.r.clearText : ""
            onFocusedChanged: if (row.r) row.r.clearFocus(focused)
            onSelect: {
                if (!row.r)
                    return
                const to = row.r.activateClear()
                const target = row.star(to)
                if (target)
                    TvFocusEngine.focusItem(target.focusTile)
            }
            Rectangle {
                implicitWidth: clearRow.implicitWidth + 2 * TvScale.px(14)
                implicitHeight: clearRow.implicitHeight + 2 * TvScale.px(8)
                anchors.fill: parent
                radius: TvScale.px(18)
                color: clear.focused ? Theme.c.accent : Theme.c.surfaceHigh
                Row {
                    id: clearRow
                    anchors.centerIn: parent
                    spacing: TvScale.px(6)
                    TvText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u2715"
                        font.pixelSize: TvScale.px(20)
                        color: clear.focused ? Theme.c.onAccent : Theme.c.text
                        Accessible.ignored: true
                    }
                    TvText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.r ? row.r.clearText : ""
                        tvStyle: "tvCaption"
                        font.weight: 600
                        color: clear.focused ? Theme.c.onAccent : Theme.c.text
                        Accessible.ignored: true
                    }
                }
            }
        }
        Item { width: TvScale.px(14); height: 1 }
        TvText {
            id: status
            objectName: "tvRatingStatus"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, line.width - x)
            text: row.r ? row.r.statusText : ""
            tvStyle: "tvCaption"
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
}
