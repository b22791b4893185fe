import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Pin

// The adult PIN question; as the gate page's content it has no Cancel and shows the logo.
AppDialogFrame {
    id: dialog
    objectName: "pinDialog"
    property PinDialogModel model: null
    title: "PIN"

    Label {
        Layout.fillWidth: true
        text: dialog.model ? dialog.model.message : ""
        wrapMode: Text.Wrap
    }
    PinField {
        id: field
        fieldName: "adultPinField"
        label: "PIN"
        errorText: dialog.model ? dialog.model.errorText : ""
        fieldEnabled: dialog.model ? dialog.model.fieldEnabled : false
        onSubmitted: dialog.submit()
    }

    actions: [
        Button {
            objectName: "adultPinForgot"
            text: T.t("Forgot PIN", "PIN'i Unuttum")
            flat: true
            enabled: dialog.model ? !dialog.model.busy : false
            onClicked: dialog.model.forgot()
        },
        Button {
            objectName: "adultPinCancel"
            visible: dialog.model ? !dialog.model.asGate : false
            text: T.t("Cancel", "Vazgeç")
            flat: true
            onClicked: dialog.model.cancel()
        },
        Button {
            objectName: "adultPinOk"
            text: T.t("OK", "Tamam")
            highlighted: true
            enabled: dialog.model ? dialog.model.okEnabled : false
            onClicked: dialog.submit()
        }
    ]

    function submit() {
        if (dialog.model)
            dialog.model.submit(field.text)
    }

    Connections {
        target: dialog.model
        function onClearField() { field.text = "" }
    }

    Component.onCompleted: {
        if (dialog.model) {
            dialog.model.view = dialog
            dialog.model.followWait()
        }
        field.focusField()
    }
}
