import QtQuick
import QtQuick.Controls
import Vexo

// One account row: avatar, name and second line, the active mark, edit and remove.
Rectangle {
    id: tile
    objectName: "accountTile"
    property string name
    property string avatar
    property string subtitle
    property bool active: false
    signal selectRequested()
    signal editRequested()
    signal removeRequested()

    implicitHeight: Math.max(64, row.implicitHeight + 20)
    radius: 12
    color: active ? Theme.c.selectedFill : (tap.containsMouse ? Theme.c.surfaceHigh : Theme.c.surface)
    border.width: active ? 2 : 1
    border.color: active ? Theme.c.accent : Theme.c.divider
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.selected: active

    MouseArea {
        id: tap
        anchors.fill: parent
        hoverEnabled: true
        onClicked: tile.selectRequested()
    }

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        Rectangle {
            width: 40
            height: 40
            radius: 20
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.c.accentSoft
            Accessible.ignored: true
            Label {
                anchors.centerIn: parent
                text: tile.avatar
                font.pixelSize: 17
                font.weight: Font.Bold
                color: Theme.c.text
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 40 - (tile.active ? activeLabel.implicitWidth + row.spacing : 0)
                   - edit.width - remove.width - row.spacing * 3
            Label {
                objectName: "accountName"
                width: parent.width
                text: tile.name
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.c.text
            }
            Label {
                objectName: "accountSubtitle"
                width: parent.width
                text: tile.subtitle
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                color: Theme.c.textSecondary
            }
        }
        Label {
            id: activeLabel
            objectName: "accountActive"
            anchors.verticalCenter: parent.verticalCenter
            visible: tile.active
            text: T.t("Active", "Aktif")
            font.weight: Font.Bold
            color: Theme.c.accentText
        }
        ToolButton {
            id: edit
            objectName: "accountEdit"
            anchors.verticalCenter: parent.verticalCenter
            text: "\u270E"
            font.pixelSize: 18
            ToolTip.text: T.t("Edit IPTV Account", "IPTV Hesabını Düzenle")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: tile.editRequested()
        }
        ToolButton {
            id: remove
            objectName: "accountRemove"
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Label {
                text: "\u2715"
                font.pixelSize: 18
                color: Theme.c.danger
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            ToolTip.text: T.t("Remove", "Kaldır")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: tile.removeRequested()
        }
    }
}
