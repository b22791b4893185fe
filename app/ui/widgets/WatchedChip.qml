import QtQuick
import Vexo

// The chip of the detail pages: "Watched" or "3/10 watched"; nothing without a label.
Rectangle {
    id: chip
    objectName: "watchedChip"
    property var mark: null
    property color divider: Theme.c.divider
    property color success: Theme.c.success
    property color textColor: Theme.c.text
    readonly property string label: mark ? mark.label : ""
    visible: label.length > 0
    implicitWidth: visible ? row.implicitWidth + 20 : 0
    implicitHeight: visible ? row.implicitHeight + 8 : 0
    radius: height / 2
    color: "transparent"
    border.width: 1
    border.color: divider
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        ShellGlyph {
            name: chip.mark && chip.mark.watched ? "check_circle" : "time_lapse"
            size: 16
            color: chip.success
        }
        Text {
            text: chip.label
            color: chip.textColor
            font.pixelSize: 13
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
}
