import QtQuick
import QtQuick.Controls

// The one-line text question: the field is focused at once; Save or Enter answers the text as
// typed, Cancel answers none.
Dialog {
    id: dialog
    objectName: "textQuestion"
    // A TextQuestion.
    property var question: null
    modal: true
    focus: true
    title: question ? question.title : ""
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: TextField {
        id: field
        objectName: "textQuestionField"
        placeholderText: dialog.question ? dialog.question.fieldLabel : ""
        text: dialog.question ? dialog.question.initial : ""
        focus: true
        onAccepted: dialog.answer(text)
    }

    footer: DialogButtonBox {
        Button {
            objectName: "textQuestionCancel"
            text: dialog.question ? dialog.question.cancelText : ""
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "textQuestionSave"
            text: dialog.question ? dialog.question.saveText : ""
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onOpened: field.forceActiveFocus()
    onAccepted: answer(field.text)
    // Cancel, Escape and a tap outside all answer none.
    onRejected: if (question) question.cancel()

    function answer(text) {
        if (question)
            question.submit(text)
        close()
    }
}
