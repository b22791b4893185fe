import QtQuick
import QtQuick.Controls
import Vexo

// A switch row of the send page: the title, a muted line under it, and the switch, which always
// shows the model's value (a refused change springs back).
Item {
    id: row
    property string title
    property string subtitle
    property bool checked: false
    signal toggled(bool on)

    implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight) + 12
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.checked: checked

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: row.title
            color: Theme.c.text
            font.pixelSize: 15
        }
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: row.subtitle
            color: Theme.c.textSecondary
            font.pixelSize: 12
        }
    }
    Switch {
        id: toggle
        objectName: row.objectName + "Switch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        onToggled: {
            const wanted = checked
            checked = Qt.binding(() => row.checked)
            row.toggled(wanted)
        }
    }
}
