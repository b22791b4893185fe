import QtQuick
import Vexo

// A TV text field in two modes. As a tile it shows the label and the value (dots when obscured,
// the hint when empty); OK starts editing, which after the next frame focuses a real text input
// and so brings up the on-screen keyboard, which then takes the arrows and OK. Otherwise Up and
// Down end editing without submitting, as Escape and Back always do; the input's action key ends
// it and calls `submitted` once, after the next frame. Losing the focus ends editing where the
// focus went. The tile stays shown, and keeps the focus, until the input has taken it: a focused
// tile that hides is repaired by the focus engine, which would hand the focus to another field.
Column {
    id: field
    property string text: ""
    property string label: ""
    property string hint: ""
    property string error: ""
    property bool obscure: false
    property int inputMethodHints: Qt.ImhNone
    property bool autofocus: false
    // The field's width (the natural width of a text field is its box's).
    property real fieldWidth: TvScale.px(420)
    property bool editing: false
    // The input holds the focus: the edit box stands in place of the tile.
    property bool typing: false
    // The focus node the screen keeps to move the focus here.
    readonly property alias tile: tileItem
    readonly property alias input: input

    signal submitted(string text)

    width: fieldWidth

    function startEditing() {
        if (editing)
            return
        editing = true
        TvFrame.after(field, () => {
            if (!field.editing)
                return
            input.forceActiveFocus()
            field.typing = true
        })
    }
    function finish(submit) {
        if (!editing)
            return
        editing = false
        typing = false
        tileItem.forceActiveFocus()
        if (submit)
            TvFrame.after(field, () => field.submitted(field.text))
    }

    TvFocusable {
        id: tileItem
        objectName: "tvTextFieldTile"
        visible: !field.typing
        width: field.width
        radius: TvScale.px(10)
        focusScale: 1.02
        autofocus: field.autofocus
        text: field.error !== "" ? field.label + ". " + field.error : field.label
        onSelect: field.startEditing()

        Rectangle {
            implicitWidth: tileRow.implicitWidth + 2 * TvScale.px(16)
            implicitHeight: tileRow.implicitHeight + 2 * TvScale.px(10)
            anchors.fill: parent
            radius: TvScale.px(10)
            color: Theme.c.surfaceHigh
            border.color: field.error !== "" ? Theme.c.danger : (tileItem.focused ? Theme.c.accent : Theme.c.outline)
            border.width: tileItem.focused ? 2 : 1

            Row {
                id: tileRow
                x: TvScale.px(16)
                y: TvScale.px(10)
                width: parent.width - 2 * TvScale.px(16)
                spacing: TvScale.px(10)
                Column {
                    width: tileRow.width - editGlyph.width - tileRow.spacing
                    spacing: TvScale.px(2)
                    TvText {
                        text: field.label
                        tvStyle: "tvCaption"
                        Accessible.ignored: true
                    }
                    TvText {
                        objectName: "tvTextFieldValue"
                        width: parent.width
                        tvStyle: "tvLead"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: field.text === "" ? field.hint
                              : field.obscure ? "\u2022".repeat(field.text.length) : field.text
                        color: field.text === "" ? Theme.c.textSecondary : Theme.c.text
                        Accessible.ignored: true
                    }
                }
                Text {
                    id: editGlyph
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u270E"
                    color: Theme.c.textSecondary
                    font.pixelSize: TvScale.px(22)
                    Accessible.ignored: true
                }
            }
        }
    }

    Item {
        objectName: "tvTextFieldEdit"
        visible: field.typing
        // The focus node while typing: the focus in the input is on this field, so the focus
        // engine never repairs it away (to another field's tile) while the tile is hidden.
        TvFocus.focusable: field.typing
        TvFocus.label: "TvTextField.edit"
        width: field.width
        height: visible ? editBox.height + 10 : 0

        Rectangle {
            id: editBox
            x: 5
            y: 5
            width: parent.width - 10
            height: editColumn.implicitHeight + 2 * TvScale.px(14)
            radius: TvScale.px(10)
            color: Theme.c.surfaceHigh
            border.color: Theme.c.accent
            border.width: 2

            Column {
                id: editColumn
                x: TvScale.px(16)
                y: TvScale.px(14)
                width: parent.width - 2 * TvScale.px(16)
                TvText {
                    text: field.label
                    tvStyle: "tvCaption"
                }
                Item {
                    width: parent.width
                    height: input.implicitHeight
                    TvText {
                        visible: input.text === ""
                        text: field.hint
                        tvStyle: "tvLead"
                        color: Theme.c.textSecondary
                    }
                    TextInput {
                        id: input
                        objectName: "tvTextFieldInput"
                        width: parent.width
                        text: field.text
                        onTextChanged: if (field.text !== text) field.text = text
                        color: Theme.c.text
                        selectionColor: Theme.c.accent
                        font.pixelSize: TvScale.px(TvMetrics.style("tvLead").size)
                        echoMode: field.obscure ? TextInput.Password : TextInput.Normal
                        passwordCharacter: "\u2022"
                        inputMethodHints: field.inputMethodHints | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                          | (field.obscure ? Qt.ImhSensitiveData | Qt.ImhHiddenText : 0)
                        clip: true
                        activeFocusOnTab: false
                        onAccepted: field.finish(true)
                        onActiveFocusChanged: {
                            // Focus taken another way: editing ends where the focus went.
                            if (!activeFocus && field.editing) {
                                field.editing = false
                                field.typing = false
                            }
                        }
                        Keys.onPressed: (event) => {
                            // The on-screen keyboard takes the arrows and OK while it is up.
                            if (TvKeyboard.navigate(event.key, true, event.isAutoRepeat)) {
                                event.accepted = true
                            } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down
                                    || event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
                                field.finish(false)
                                event.accepted = true
                            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                // Used here: passed on, it would reach the TV key map and open the
                                // tile that has the focus again.
                                field.finish(true)
                                event.accepted = true
                            }
                        }
                        Keys.onReleased: (event) => {
                            if (TvKeyboard.navigate(event.key, false, event.isAutoRepeat))
                                event.accepted = true
                        }
                    }
                }
            }
        }
    }

    Row {
        objectName: "tvTextFieldError"
        visible: field.error !== ""
        leftPadding: TvScale.px(8)
        topPadding: TvScale.px(4)
        spacing: TvScale.px(6)
        // Announced when it changes.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: field.error
        Text {
            text: "\u26A0"
            color: Theme.c.danger
            font.pixelSize: TvScale.px(20)
            Accessible.ignored: true
        }
        TvText {
            text: field.error
            tvStyle: "tvCaption"
            color: Theme.c.danger
            Accessible.ignored: true
        }
    }
}
