import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Widgets

// The small progress dialog of a server action; it closes only when the action ends.
AppDialogFrame {
    id: dialog
    objectName: "fileActionDialog"
    property string label: ""
    preferredWidth: 320

    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        BusyIndicator {
            running: true
            implicitWidth: 32
            implicitHeight: 32
        }
        Label {
            objectName: "fileActionLabel"
            Layout.fillWidth: true
            text: dialog.label
            wrapMode: Text.Wrap
            color: Theme.c.text
        }
    }
}
