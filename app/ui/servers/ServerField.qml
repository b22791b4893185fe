import QtQuick
import QtQuick.Controls
import Vexo

// One labelled text field of the server sheets; autocorrection is off, a secret field also
// offers no suggestions. `edited` fires only for the user's own changes of the text.
Column {
    id: field
    property string label
    property string placeholder
    property string text
    property bool secret: false
    property int hints: 0
    readonly property alias input: input
    signal edited(string text)
    signal submitted()

    spacing: 6

    Label {
        text: field.label
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Theme.c.textSecondary
    }
    TextField {
        id: input
        objectName: field.objectName + "Input"
        width: field.width
        text: field.text
        placeholderText: field.placeholder
        echoMode: field.secret ? TextInput.Password : TextInput.Normal
        passwordCharacter: "\u2022"
        inputMethodHints: field.hints | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | (field.secret ? Qt.ImhSensitiveData | Qt.ImhHiddenText : 0)
        Accessible.name: field.label
        onTextEdited: field.edited(text)
        onAccepted: field.submitted()
    }
}
