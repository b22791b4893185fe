import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Pin

// A new PIN, asked twice.
AppDialogFrame {
    id: dialog
    objectName: "newPinDialog"
    property NewPinDialogModel model: null
    title: T.t("New PIN", "Yeni PIN")

    Label {
        Layout.fillWidth: true
        text: T.t("Enter a new 4- or 5-digit PIN.", "4 veya 5 haneli yeni PIN'i girin.")
        wrapMode: Text.Wrap
    }
    PinField {
        id: first
        fieldName: "adultPinNew"
        label: T.t("New PIN", "Yeni PIN")
        errorText: dialog.model ? dialog.model.firstError : ""
    }
    PinField {
        id: repeat
        fieldName: "adultPinRepeat"
        label: T.t("New PIN (again)", "Yeni PIN (tekrar)")
        errorText: dialog.model ? dialog.model.repeatError : ""
        onSubmitted: dialog.save()
    }

    actions: [
        Button {
            objectName: "adultPinNewCancel"
            text: T.t("Cancel", "Vazgeç")
            flat: true
            onClicked: dialog.model.cancel()
        },
        Button {
            objectName: "adultPinSave"
            text: T.t("Save", "Kaydet")
            highlighted: true
            onClicked: dialog.save()
        }
    ]

    function save() {
        if (dialog.model)
            dialog.model.save(first.text, repeat.text)
    }

    Component.onCompleted: {
        if (dialog.model)
            dialog.model.view = dialog
        first.focusField()
    }
}
