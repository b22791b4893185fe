import QtQuick
import QtQuick.Templates as T
import Vexo

T.TextArea {
    id: control

    readonly property bool invalid: control.Theme.error

    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding,
                            implicitBackgroundWidth + leftInset + rightInset,
                            placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset,
                             placeholder.implicitHeight + topPadding + bottomPadding)

    leftPadding: 14
    rightPadding: 14
    topPadding: 12
    bottomPadding: 12
    font.pixelSize: 15
    wrapMode: TextEdit.Wrap
    color: enabled ? Theme.c.text : Theme.c.disabledFg
    selectionColor: Theme.c.accentSoft
    selectedTextColor: Theme.c.text
    placeholderTextColor: Theme.c.textMuted
    cursorDelegate: Rectangle {
        width: 2
        color: Theme.c.accent
        visible: control.activeFocus && control.cursorVisible && !control.readOnly
    }

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        wrapMode: Text.Wrap
        renderType: control.renderType
        visible: !control.length && !control.preeditText
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 96
        radius: 10
        color: Theme.c.surfaceHigh
        border.width: control.activeFocus ? 2 : 1
        border.color: control.invalid ? Theme.c.danger
            : control.activeFocus ? Theme.c.accent
            : control.enabled ? Theme.c.outline : Theme.c.divider
    }
}
