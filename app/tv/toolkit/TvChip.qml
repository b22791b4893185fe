import QtQuick
import Vexo

// A TV chip: a small pill with a centred label, selected or not.
TvFocusable {
    id: chip
    readonly property var colors: TvPill.of(Theme.c, focused, selected, true, false)

    radius: TvScale.px(20)
    focusScale: 1.04

    Rectangle {
        objectName: "tvChipPill"
        implicitWidth: label.implicitWidth + 2 * TvScale.px(18)
        implicitHeight: label.implicitHeight
        anchors.fill: parent
        radius: TvScale.px(20)
        color: chip.colors.background
        border.width: 2
        border.color: chip.colors.border

        TvText {
            id: label
            anchors.centerIn: parent
            text: chip.text
            tvStyle: "tvCaption"
            font.weight: chip.selected ? 800 : 600
            color: chip.colors.foreground
            maximumLineCount: 1
            Accessible.ignored: true
        }
    }
}
