import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// The PIN entry: digits only, at most five, shown as dots, with its label above and its error
// below on up to three lines.
ColumnLayout {
    id: pin
    property alias text: field.text
    property alias fieldName: field.objectName
    property string label: ""
    property string errorText: ""
    property bool fieldEnabled: true
    readonly property Item input: field
    signal submitted()
    spacing: 4
    Layout.fillWidth: true

    function focusField() { field.forceActiveFocus() }

    Label {
        text: pin.label
        opacity: 0.8
    }
    TextField {
        id: field
        Layout.fillWidth: true
        enabled: pin.fieldEnabled
        echoMode: TextInput.Password
        passwordCharacter: "•"
        maximumLength: 5
        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,5}/ }
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
        onAccepted: pin.submitted()
    }
    ErrorText {
        objectName: field.objectName + "Error"
        text: pin.errorText
    }
}
