import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Nav

// The one-line text question as a dialog route: Save or Enter answers the text as typed,
// Cancel, Escape and a tap outside answer none.
AppDialogFrame {
    id: dialog
    objectName: "textQuestion"
    // A TextQuestion.
    property var model: null
    title: model ? model.title : ""

    TextField {
        id: field
        objectName: "textQuestionField"
        Layout.fillWidth: true
        placeholderText: dialog.model ? dialog.model.fieldLabel : ""
        text: dialog.model ? dialog.model.initial : ""
        focus: true
        onAccepted: dialog.model.submit(text)
    }

    actions: [
        Button {
            objectName: "textQuestionCancel"
            text: dialog.model ? dialog.model.cancelText : ""
            flat: true
            onClicked: dialog.model.cancel()
        },
        Button {
            objectName: "textQuestionSave"
            text: dialog.model ? dialog.model.saveText : ""
            highlighted: true
            onClicked: dialog.model.submit(field.text)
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
