import QtQuick
import QtQuick.Templates as T
import Vexo

T.ComboBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    leftPadding: 14
    rightPadding: 14 + (indicator ? indicator.width + spacing : 0)
    spacing: 8
    font.pixelSize: 15

    delegate: ItemDelegate {
        required property var model
        required property int index
        width: ListView.view ? ListView.view.width : 200
        text: control.textRole ? (Array.isArray(control.model) ? model.modelData[control.textRole] : model[control.textRole])
                               : model.modelData
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
    }

    indicator: Text {
        x: control.mirrored ? control.padding : control.width - width - 14
        y: control.topPadding + (control.availableHeight - height) / 2
        text: "\u25BE"
        font.pixelSize: 16
        color: control.enabled ? Theme.c.textSecondary : Theme.c.disabledFg
    }

    contentItem: T.TextField {
        leftPadding: 0
        rightPadding: 0
        text: control.editable ? control.editText : control.displayText
        enabled: control.editable
        autoScroll: control.editable
        readOnly: control.down
        inputMethodHints: control.inputMethodHints
        validator: control.validator
        selectByMouse: control.selectTextByMouse
        font: control.font
        color: control.enabled ? Theme.c.text : Theme.c.disabledFg
        selectionColor: Theme.c.accentSoft
        selectedTextColor: Theme.c.text
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitWidth: 160
        implicitHeight: Theme.theme.buttonHeight
        radius: 10
        color: Theme.c.surfaceHigh
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Theme.c.accent : control.enabled ? Theme.c.outline : Theme.c.divider
    }

    popup: T.Popup {
        y: control.height + 4
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        verticalPadding: 6

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            ScrollIndicator.vertical: ScrollIndicator { }
        }

        background: Rectangle {
            radius: 10
            color: Theme.c.surfaceHigh
            border.width: 1
            border.color: Theme.c.divider
        }
    }
}
