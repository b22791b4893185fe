import QtQuick
import QtQuick.Templates as T
import Vexo

// Title 20 px weight 600 in text; content text 15 px.
T.Dialog {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth,
                            implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 24
    topPadding: title.length > 0 ? 12 : 24
    bottomPadding: 8
    font.pixelSize: 15

    background: Rectangle {
        radius: 14
        color: Theme.c.surfaceHigh
    }

    header: Label {
        text: control.title
        visible: control.title.length > 0
        elide: Label.ElideRight
        wrapMode: Label.Wrap
        maximumLineCount: 3
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        font.pixelSize: 20
        font.weight: Font.DemiBold
        color: Theme.c.text
    }

    footer: DialogButtonBox {
        visible: count > 0
    }

    T.Overlay.modal: Rectangle { color: Theme.c.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
