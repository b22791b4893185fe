import QtQuick
import QtQuick.Templates as T
import Vexo

// A filled field; `Theme.error` marks its content as wrong.
T.TextField {
    id: control

    readonly property bool invalid: control.Theme.error

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)

    leftPadding: 14
    rightPadding: 14
    topPadding: 12
    bottomPadding: 12
    font.pixelSize: 15
    color: enabled ? Theme.c.text : Theme.c.disabledFg
    selectionColor: Theme.c.accentSoft
    selectedTextColor: Theme.c.text
    placeholderTextColor: Theme.c.textMuted
    verticalAlignment: TextInput.AlignVCenter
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
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        elide: Text.ElideRight
        renderType: control.renderType
        visible: !control.length && !control.preeditText && (!control.activeFocus || control.horizontalAlignment !== Qt.AlignHCenter)
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: Theme.theme.buttonHeight
        radius: 10
        color: Theme.c.surfaceHigh
        border.width: control.activeFocus ? 2 : 1
        border.color: control.invalid ? Theme.c.danger
            : control.activeFocus ? Theme.c.accent
            : control.enabled ? Theme.c.outline : Theme.c.divider
    }
}
