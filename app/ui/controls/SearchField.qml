import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Controls

// The debounced search field: the owner hears the text 140 ms after the last keystroke, and ""
// at once when the clear button empties it. Escape only lets go of the focus.
TextField {
    id: field
    objectName: "searchField"
    // The long and the short hint; the short one is used when the long one does not fit.
    property string hint: ""
    property string shortHint: ""
    property bool autofocus: false
    signal searchChanged(string text)

    readonly property SearchDebounce debounce: SearchDebounce {
        onChanged: (text) => field.searchChanged(text)
    }
    readonly property bool longHintFits: shortHint.length === 0 || debounce.longHintFits(hint, width, 1.0)

    implicitHeight: 40
    font.pixelSize: 15
    leftPadding: 12 + 40
    rightPadding: text.length > 0 ? 12 + 36 : 12
    topPadding: 8
    bottomPadding: 8
    placeholderText: longHintFits ? hint : shortHint
    inputMethodHints: Qt.ImhNoPredictiveText
    EnterKey.type: Qt.EnterKeySearch

    onTextEdited: debounce.edited(text)
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        field.focus = false
    }

    // The search glyph in its leading slot.
    ShellGlyph {
        x: 12
        width: 28
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        size: 20
        color: Theme.c.textSecondary
    }

    ToolButton {
        id: clearButton
        objectName: "searchClear"
        visible: field.text.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        focusPolicy: Qt.TabFocus
        Accessible.name: T.t("Clear", "Temizle")
        ToolTip.visible: hovered
        ToolTip.text: T.t("Clear", "Temizle")
        contentItem: ShellGlyph {
            name: "close"
            size: 18
            color: Theme.c.textSecondary
        }
        onClicked: {
            field.clear()
            field.debounce.clear()
        }
    }

    Component.onCompleted: if (autofocus) forceActiveFocus()
    Component.onDestruction: debounce.cancel()
}
