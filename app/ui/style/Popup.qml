import QtQuick
import QtQuick.Templates as T
import Vexo

T.Popup {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 12
    font.pixelSize: 14

    background: Rectangle {
        radius: 10
        color: Theme.c.surfaceHigh
    }

    T.Overlay.modal: Rectangle { color: Theme.c.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
