import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Nav

// The user's own OMDb key: Save answers the field's text, Cancel answers none.
AppDialogFrame {
    id: dialog
    objectName: "omdbKeyDialog"
    property var model: null
    title: model ? model.title : ""

    TextField {
        id: field
        objectName: "omdbKeyField"
        Layout.fillWidth: true
        placeholderText: dialog.model ? dialog.model.fieldLabel : ""
        text: dialog.model ? dialog.model.initial : ""
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
        focus: true
        onAccepted: dialog.model.save(text)
    }

    actions: [
        Button {
            objectName: "omdbKeyCancel"
            text: dialog.model ? dialog.model.cancelText : ""
            flat: true
            onClicked: dialog.model.cancel()
        },
        Button {
            objectName: "omdbKeySave"
            text: dialog.model ? dialog.model.saveText : ""
            highlighted: true
            onClicked: dialog.model.save(field.text)
        }
    ]

    Connections {
        target: dialog.model
        ignoreUnknownSignals: true
        function onCloseRequested(value) {
            var route = Nav.routeOf(dialog)
            var nav = Nav.of(dialog)
            if (route && nav)
                nav.maybePopRoute(route, value, value !== undefined)
        }
    }

    Component.onCompleted: field.forceActiveFocus()
}
