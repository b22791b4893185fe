import QtQuick
import QtQuick.Controls
import Vexo

// The root view's yes/no question. Any way of closing it but the yes button answers false.
Dialog {
    id: dialog
    objectName: "confirmDialog"
    property int requestId: -1
    property bool destructive: false
    property string yesText: ""
    property string noText: ""
    property string messageText: ""
    signal answered(int requestId, bool yes)

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(460, parent ? parent.width - 48 : 460)

    contentItem: Label {
        objectName: "confirmMessage"
        text: dialog.messageText
        wrapMode: Text.Wrap
        color: Theme.c.textSecondary
    }
    footer: DialogButtonBox {
        Button {
            objectName: "confirmNo"
            flat: true
            text: dialog.noText
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "confirmYes"
            highlighted: true
            Theme.destructive: dialog.destructive
            text: dialog.yesText
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    function ask(id, title, message, yes, no, destructive) {
        if (requestId >= 0)
            finish(false)
        dialog.title = title
        messageText = message
        yesText = yes
        noText = no
        dialog.destructive = destructive
        requestId = id
        open()
    }

    onAccepted: finish(true)
    onRejected: finish(false)
    onClosed: finish(false)
    function finish(yes) {
        if (requestId < 0)
            return
        var id = requestId
        requestId = -1
        dialog.answered(id, yes)
    }
}
