import QtQuick
import QtQuick.Templates as T
import Vexo

// Side panels and bottom sheets; a bottom sheet shows its drag handle.
T.Drawer {
    id: control

    parent: T.Overlay.overlay
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    topPadding: edge === Qt.BottomEdge ? 28 : 0
    font.pixelSize: 14

    enter: Transition { SmoothedAnimation { velocity: 5 } }
    exit: Transition { SmoothedAnimation { velocity: 5 } }

    background: Rectangle {
        color: Theme.c.surfaceHigh
        radius: control.edge === Qt.BottomEdge ? 20 : 0
        // Keeps the lower corners of a bottom sheet square.
        Rectangle {
            visible: control.edge === Qt.BottomEdge
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        Rectangle {
            visible: control.edge === Qt.BottomEdge
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            width: 32
            height: 4
            radius: 2
            color: Theme.c.textMuted
        }
    }

    T.Overlay.modal: Rectangle { color: Theme.c.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
