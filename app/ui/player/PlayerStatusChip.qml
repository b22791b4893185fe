import QtQuick
import QtQuick.Controls
import Vexo

// A busy line over the video: a small spinner and one line of text on a strong scrim pill.
Rectangle {
    id: chip
    property string text: ""
    implicitWidth: Math.min(row.implicitWidth + 28, parent ? parent.width : 600)
    implicitHeight: 36
    radius: 20
    color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.88)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 14
        spacing: 10
        BusyIndicator {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            running: chip.visible
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, chip.width - 52)
            text: chip.text
            color: Theme.c.onScrim
            font.pixelSize: 13
            font.weight: 500
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
