import QtQuick
import Vexo
import QtQuick.Controls
import QtQuick.Layouts

// A row of a sheet's list: a glyph and a text.
ItemDelegate {
    id: row
    // A sheet's rows are Tab stops (a list delegate is none by default).
    focusPolicy: Qt.StrongFocus
    property string glyph: ""
    property bool accentGlyph: false
    property color glyphColor: accentGlyph ? Theme.c.accentText : Theme.c.text
    horizontalPadding: 20
    implicitHeight: 52

    contentItem: RowLayout {
        spacing: 16
        Label {
            Layout.preferredWidth: 22
            horizontalAlignment: Text.AlignHCenter
            text: row.glyph
            color: row.glyphColor
            font.pixelSize: 18
        }
        Label {
            Layout.fillWidth: true
            text: row.text
            elide: Text.ElideRight
        }
    }
}
