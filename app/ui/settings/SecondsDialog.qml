import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Nav

// A number of seconds typed as digits: Save only while the value is within the range.
AppDialogFrame {
    id: dialog
    objectName: "secondsDialog"
    property var model: null
    title: model ? model.title : ""

    // The field's name stays above it: a placeholder would go as soon as the value is there.
    Label {
        objectName: "secondsLabel"
        Layout.fillWidth: true
        text: dialog.model ? dialog.model.fieldLabel : ""
        color: Theme.c.textSecondary
        font.pixelSize: 12
    }
    TextField {
        id: field
        objectName: "secondsField"
        Layout.fillWidth: true
        Accessible.name: dialog.model ? dialog.model.fieldLabel : ""
        text: dialog.model ? dialog.model.initial : ""
        maximumLength: 3
        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,3}/ }
        inputMethodHints: Qt.ImhDigitsOnly
        focus: true
        onTextChanged: if (dialog.model) dialog.model.text = text
        onAccepted: if (dialog.model && dialog.model.valid) dialog.model.save()
    }
    Label {
        objectName: "secondsRange"
        Layout.fillWidth: true
        readonly property bool error: dialog.model ? dialog.model.errorText.length > 0 : false
        text: dialog.model ? dialog.model.rangeText : ""
        color: error ? Theme.c.danger : Theme.c.textSecondary
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }

    actions: [
        Button {
            objectName: "secondsCancel"
            text: dialog.model ? dialog.model.cancelText : ""
            flat: true
            onClicked: dialog.model.cancel()
        },
        Button {
            objectName: "secondsSave"
            text: dialog.model ? dialog.model.saveText : ""
            highlighted: true
            enabled: dialog.model ? dialog.model.valid : false
            onClicked: dialog.model.save()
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

    Component.onCompleted: {
        field.forceActiveFocus()
        field.selectAll()
    }
}
