import QtQuick
import Vexo

// How many tiles the multiview uses and their layout: the count chips, the layout chips of
// that count and a drawing of the chosen layout. Every choice is stored at once.
Column {
    id: chips
    objectName: "tvMvLayoutChips"
    // Called with the new count after it changed, and after a layout was chosen.
    property var onCount: null
    property var onLayout: null
    spacing: 0

    TvMultiviewChipsModel {
        id: cm
        onCountChosen: (n) => { if (chips.onCount) chips.onCount(n) }
        onLayoutChosen: { if (chips.onLayout) chips.onLayout() }
    }

    TvText {
        text: T.t("Number of Screens", "Ekran Sayısı")
        tvStyle: "tvSecondary"
        font.weight: 700
    }
    Item { width: 1; height: TvScale.px(8) }
    Flow {
        width: chips.width
        spacing: TvScale.px(8)
        Repeater {
            model: [2, 3, 4]
            TvChip {
                required property int modelData
                objectName: "tvMvCount" + modelData
                height: TvScale.px(44)
                text: modelData + T.t(" screens", " ekran")
                selected: cm.count === modelData
                onSelect: cm.setCount(modelData)
            }
        }
    }
    Item { width: 1; height: TvScale.px(14) }
    TvText {
        text: T.t("Layout", "Düzen")
        tvStyle: "tvSecondary"
        font.weight: 700
    }
    Item { width: 1; height: TvScale.px(8) }
    Row {
        width: chips.width
        spacing: TvScale.px(14)
        Flow {
            width: parent.width - glyph.width - parent.spacing
            spacing: TvScale.px(8)
            Repeater {
                model: cm.layouts
                TvChip {
                    required property var modelData
                    required property int index
                    objectName: "tvMvLayout-" + modelData.kind
                    height: TvScale.px(44)
                    text: modelData.label
                    selected: cm.layout === index
                    onSelect: cm.setLayout(index)
                }
            }
        }
        LayoutGlyph {
            id: glyph
            objectName: "tvMvLayoutGlyph"
            rects: cm.glyph
            selected: true
            numbered: true
            glyphWidth: TvScale.px(112)
            Accessible.ignored: true
        }
    }
}
