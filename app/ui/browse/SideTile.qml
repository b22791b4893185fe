import QtQuick
import QtQuick.Controls
import Vexo

// One sidebar row: the accent bar of the selected row, the icon of a special row, the name and
// the count, 48 px high.
Item {
    id: tile
    property string rowKey
    property string label
    property int countValue: 0
    property string glyph
    property bool isSelected: false
    signal tapped()
    objectName: "sideRow_" + rowKey
    height: 48
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selected: isSelected

    Rectangle {
        id: surface
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 6
        color: tile.isSelected ? Theme.c.selectedFill : hover.hovered ? Theme.c.surfaceHigh : "transparent"
        Behavior on color { ColorAnimation { duration: 200 } }

        Rectangle {
            width: 3
            height: parent.height
            color: tile.isSelected ? Theme.c.accent : "transparent"
        }
        Row {
            x: 3 + 7
            width: parent.width - x - 8
            height: parent.height
            Text {
                visible: tile.glyph !== ""
                width: visible ? 16 + 8 : 0
                anchors.verticalCenter: parent.verticalCenter
                text: tile.glyph
                font.pixelSize: 16
                color: tile.isSelected ? Theme.c.text : Theme.c.textSecondary
            }
            Text {
                width: parent.width - x - countText.width - 6
                anchors.verticalCenter: parent.verticalCenter
                text: tile.label
                font.pixelSize: 13
                font.weight: tile.isSelected ? Font.DemiBold : Font.Normal
                color: Theme.c.text
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Item { width: 6; height: 1 }
            Text {
                id: countText
                anchors.verticalCenter: parent.verticalCenter
                text: String(tile.countValue)
                font.pixelSize: 12
                color: tile.isSelected ? Theme.c.text : Theme.c.textSecondary
            }
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: tile.tapped() }
    }
}
