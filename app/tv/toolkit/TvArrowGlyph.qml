import QtQuick
import Vexo

// An arrow drawn as an icon inside a line of text: a box as tall as the font size, narrow for
// left and right arrows, wider for up and down; the icon is larger than its box and may overflow.
Item {
    id: glyph
    property string arrow: "right"
    property real fontSize: 14
    property color color: Theme.c.text
    readonly property bool sideways: arrow === "left" || arrow === "right"

    implicitWidth: (sideways ? 0.55 : 0.95) * fontSize
    implicitHeight: fontSize
    Accessible.ignored: true

    // The icon's box is 1.9 × the font size; the triangle fills about half of it.
    Text {
        anchors.centerIn: parent
        text: TvHints.glyph(glyph.arrow)
        color: glyph.color
        font.pixelSize: 1.9 * glyph.fontSize * 0.55
        Accessible.ignored: true
    }
}
