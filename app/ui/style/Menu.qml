import QtQuick
import QtQuick.Templates as T
import Vexo

T.Menu {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 0
    verticalPadding: 8
    overlap: 1
    font.pixelSize: 14

    delegate: MenuItem { }

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
        ScrollIndicator.vertical: ScrollIndicator { }
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        radius: 10
        color: Theme.c.surfaceHigh
        border.width: 1
        border.color: Theme.c.divider
    }

    T.Overlay.modal: Rectangle { color: Theme.alpha(Theme.c.shadow, 0.3) }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
