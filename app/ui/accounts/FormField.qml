import QtQuick
import QtQuick.Controls
import Vexo

// A labelled text field of the account form: the label above, the validator's text or a note
// below, an optional trailing button. A secret field shows dots and offers no copying.
Column {
    id: field
    property string label
    property string placeholder
    property string text
    property string note
    property string error
    property bool secret: false
    property Component trailing: null
    readonly property alias input: input
    signal edited(string text)
    signal finished()
    signal focusLost()

    function takeFocus() { input.forceActiveFocus() }

    spacing: 6

    Label {
        text: field.label
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Theme.c.textSecondary
    }
    Item {
        width: field.width
        height: input.implicitHeight
        TextField {
            id: input
            objectName: field.objectName + "Input"
            width: parent.width - (trailer.item ? trailer.item.width + 4 : 0)
            text: field.text
            placeholderText: field.placeholder
            echoMode: field.secret ? TextInput.Password : TextInput.Normal
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | (field.secret ? Qt.ImhSensitiveData : 0)
            Theme.error: field.error.length > 0
            Accessible.name: field.label
            onTextEdited: field.edited(text)
            onAccepted: field.finished()
            onActiveFocusChanged: if (!activeFocus) field.focusLost()
        }
        Loader {
            id: trailer
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: field.trailing
        }
    }
    Label {
        objectName: field.objectName + "Note"
        width: field.width
        visible: text.length > 0
        text: field.error.length > 0 ? field.error : field.note
        color: field.error.length > 0 ? Theme.c.danger : Theme.c.textMuted
        font.pixelSize: 12
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
    }
}
