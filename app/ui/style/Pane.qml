import QtQuick
import QtQuick.Templates as T
import Vexo

// A page-coloured area (see-through over a backdrop).
T.Pane {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 12

    background: Rectangle { color: Theme.theme.pageColor }
}
