import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Pin

// The forgotten PIN: the password or the M3U link of a saved account removes it. The field is
// always obscured, a link too: it carries the account's password.
AppDialogFrame {
    id: dialog
    objectName: "forgotDialog"
    property ForgotDialogModel model: null
    title: T.t("Forgot PIN", "PIN'i Unuttum")

    Label {
        objectName: "adultForgotPrompt"
        Layout.fillWidth: true
        text: dialog.model ? dialog.model.prompt : ""
        wrapMode: Text.Wrap
    }
    Label {
        text: dialog.model ? dialog.model.label : ""
        opacity: 0.8
    }
    TextField {
        id: field
        objectName: "adultForgotField"
        Layout.fillWidth: true
        echoMode: dialog.model && dialog.model.obscured(text) ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                          | (dialog.model && dialog.model.linkAllowed ? Qt.ImhUrlCharactersOnly : 0)
        onAccepted: dialog.submit()
    }
    ErrorText {
        objectName: "adultForgotError"
        text: dialog.model ? dialog.model.errorText : ""
    }

    actions: [
        Button {
            objectName: "adultForgotCancel"
            text: T.t("Cancel", "Vazgeç")
            flat: true
            onClicked: dialog.model.cancel()
        },
        Button {
            objectName: "adultForgotOk"
            text: T.t("Remove PIN", "PIN'i Kaldır")
            highlighted: true
            enabled: dialog.model ? !dialog.model.busy : false
            onClicked: dialog.submit()
        }
    ]

    function submit() {
        if (dialog.model)
            dialog.model.submit(field.text)
    }

    Component.onCompleted: {
        if (dialog.model)
            dialog.model.view = dialog
        field.forceActiveFocus()
    }
}
