import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Pin

// A title, a message and one or two actions; each action closes the dialog with its value.
AppDialogFrame {
    id: dialog
    objectName: "noticeDialog"
    property NoticeDialogModel model: null
    property string message: ""
    // [{ text, value, filled, destructive, key }]
    property var choices: []

    Label {
        Layout.fillWidth: true
        text: dialog.message
        wrapMode: Text.Wrap
    }

    actions: Repeater {
        model: dialog.choices
        delegate: Button {
            required property var modelData
            objectName: modelData.key || ""
            text: modelData.text
            flat: !modelData.filled
            highlighted: modelData.filled
            onClicked: dialog.model.answer(modelData.value)
        }
    }

    Component.onCompleted: {
        if (dialog.model)
            dialog.model.view = dialog
    }
}
