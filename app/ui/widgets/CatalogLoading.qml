import QtQuick
import Vexo
import QtQuick.Controls

// The spinner and loading message that stand in for a catalog on its way.
Item {
    id: root
    objectName: "catalogLoading"
    property string message: ""
    property color accent: Theme.c.accent
    property color textSecondary: Theme.c.textSecondary
    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 48
    Accessible.role: Accessible.StaticText
    Accessible.name: message

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 12
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: root.visible
            palette.dark: root.accent
            Accessible.ignored: true
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.message
            color: root.textSecondary
            horizontalAlignment: Text.AlignHCenter
            Accessible.ignored: true
        }
    }
}
