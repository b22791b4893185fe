import QtQuick
import QtQuick.Controls
import Vexo

// One strip of the My List column: icon, name and count, the accent bar while selected, and for
// a folder the options button (long press and secondary click open the same menu).
Item {
    id: tile
    property var row: ({})
    readonly property bool isSelected: !!row.selected
    signal tapped()
    signal menuRequested()
    objectName: row.key || ""
    implicitHeight: 48
    height: 48
    Accessible.role: Accessible.Button
    Accessible.name: row.name || ""
    Accessible.selected: isSelected
    // A Tab stop: Enter and Space open the strip as a tap does.
    activeFocusOnTab: true
    Keys.onReturnPressed: tile.tapped()
    Keys.onEnterPressed: tile.tapped()
    Keys.onSpacePressed: tile.tapped()

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 6
        color: tile.isSelected ? Theme.c.selectedFill : hover.hovered ? Theme.c.surfaceHigh : "transparent"

        Rectangle {
            width: 3
            height: parent.height
            color: tile.isSelected ? Theme.c.accent : "transparent"
        }
        ShellGlyph {
            id: icon
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: tile.row.icon || ""
            size: 18
            color: tile.row.accent ? Theme.c.accent : tile.isSelected ? Theme.c.text : Theme.c.textSecondary
        }
        Text {
            x: 40
            width: trailing.x - x - 4
            anchors.verticalCenter: parent.verticalCenter
            text: (tile.row.name || "") + (tile.row.count >= 0 ? "  " + tile.row.count : "")
            font.pixelSize: 13
            font.weight: tile.isSelected || tile.row.accent ? Font.DemiBold : Font.Normal
            color: tile.row.accent ? Theme.c.accent : Theme.c.text
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Item {
            id: trailing
            anchors.right: parent.right
            width: options.visible ? 36 : chevron.visible ? 24 : 8
            height: parent.height
            ToolButton {
                id: options
                objectName: (tile.row.key || "") + "_options"
                visible: !!tile.row.menu
                anchors.centerIn: parent
                width: 32
                height: 32
                contentItem: ShellGlyph { name: "more_vert"; size: 18; color: Theme.c.textSecondary }
                ToolTip.text: T.t("Folder options", "Klasör seçenekleri")
                ToolTip.visible: hovered
                onClicked: tile.menuRequested()
            }
            ShellGlyph {
                id: chevron
                visible: !options.visible && !!tile.row.chevron
                anchors.centerIn: parent
                name: "chevron_right"
                size: 16
                color: Theme.c.textSecondary
            }
        }
        // The keyboard's focus ring, over the selection bar.
        Rectangle {
            z: 10
            anchors.fill: parent
            radius: 6
            color: "transparent"
            visible: tile.activeFocus
            border.width: 3
            border.color: Theme.c.focus
        }
        HoverHandler { id: hover }
        TapHandler {
            onTapped: tile.tapped()
            onLongPressed: if (tile.row.menu) tile.menuRequested()
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: if (tile.row.menu) tile.menuRequested()
        }
    }
}
