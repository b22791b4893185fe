import QtQuick
import QtQuick.Templates as T
import Vexo

T.ToolTip {
    id: control

    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 4
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 6
    padding: 6
    horizontalPadding: 8
    font.pixelSize: 13
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    // The tip of a control that stops taking input (its page is closing) goes at once: left up,
    // the overlay would spend the next click on closing it.
    readonly property bool ownerTakesInput: parent ? parent.enabled : true
    onOwnerTakesInputChanged: if (!ownerTakesInput) close()

    contentItem: Text {
        text: control.text
        font: control.font
        wrapMode: Text.Wrap
        color: Theme.theme.scheme.onInverseSurface
    }

    background: Rectangle {
        radius: 6
        color: Theme.theme.scheme.inverseSurface
    }
}
