import QtQuick
import QtQuick.Templates as T
import Vexo

// A card.
T.Frame {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 16

    background: Rectangle {
        radius: 12
        color: Theme.c.surface
        border.width: 1
        border.color: Theme.alpha(Theme.c.divider, 0.6)
    }
}
