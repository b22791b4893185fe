import QtQuick
import Vexo
import Vexo.Nav

// The usage-data question over the TV home, as a dialog: a choice closes it with that choice;
// closed without one (Back) it answers nothing.
FocusScope {
    id: dialog
    objectName: "tvAnalyticsConsentDialog"
    readonly property real maxHeight: Window.window ? Window.window.height * 0.85 : TvScale.px(600)

    implicitWidth: TvScale.px(680)
    implicitHeight: Math.min(maxHeight, block.implicitHeight + 2 * TvScale.px(28))
    width: implicitWidth
    height: implicitHeight

    function close(allowed) {
        var route = Nav.routeOf(dialog)
        var nav = Nav.of(dialog)
        if (route && nav)
            nav.maybePopRoute(route, allowed, true)
    }

    Rectangle {
        anchors.fill: parent
        radius: TvScale.px(18)
        color: Theme.c.surfaceHigh
        TvSurface.color: color

        // The clip leaves room for the focused button's ring.
        Flickable {
            anchors.fill: parent
            anchors.margins: TvScale.px(18)
            contentWidth: width
            contentHeight: block.implicitHeight + 2 * TvScale.px(10)
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            TvConsentBlock {
                id: block
                x: TvScale.px(10)
                y: TvScale.px(10)
                width: parent.width - 2 * TvScale.px(10)
                onChoose: (allowed) => dialog.close(allowed)
            }
        }
    }
}
