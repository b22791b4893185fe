import QtQuick
import QtQuick.Templates as T
import Vexo

// The app bar.
T.ToolBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    horizontalPadding: 8
    font.pixelSize: 20
    font.weight: Font.Bold

    background: Rectangle {
        implicitHeight: 56
        color: Theme.theme.appBarColor
    }
}
