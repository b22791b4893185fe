import QtQuick
import Vexo

// A small drawing of a layout: one rounded, bordered box per tile rectangle.
Item {
    id: glyph
    // Maps with left, top, right and bottom in unit coordinates.
    property var rects: []
    property bool selected: false
    property real glyphWidth: 84
    property bool numbered: false
    // Replaces the selection colours when set.
    property color tint: "transparent"
    property real aspect: 0.5625
    readonly property bool tinted: tint.a > 0
    readonly property real big: glyphWidth > 60 ? 1 : 0
    readonly property real d: big ? 3 : 1
    implicitWidth: glyphWidth
    implicitHeight: glyphWidth * aspect
    width: implicitWidth
    height: implicitHeight

    Repeater {
        model: glyph.rects
        delegate: Rectangle {
            required property var modelData
            required property int index
            x: modelData.left * glyph.width + glyph.d
            y: modelData.top * glyph.height + glyph.d
            width: (modelData.right - modelData.left) * glyph.width - 2 * glyph.d
            height: (modelData.bottom - modelData.top) * glyph.height - 2 * glyph.d
            radius: glyph.big ? 4 : 2
            border.width: glyph.big ? 2 : 1.5
            border.color: glyph.tinted ? glyph.tint : glyph.selected ? Theme.c.accent : Theme.c.textSecondary
            color: glyph.selected && glyph.numbered ? Qt.rgba(Theme.c.accent.r, Theme.c.accent.g, Theme.c.accent.b, 0.12)
                                                    : "transparent"
            Text {
                anchors.centerIn: parent
                visible: glyph.numbered
                text: index + 1
                font.pixelSize: 13
                font.bold: true
                color: glyph.tinted ? glyph.tint : glyph.selected ? Theme.c.text : Theme.c.textSecondary
            }
        }
    }
}
