pragma Singleton
import QtQuick
import Vexo

// The page padding of full-screen TV pages, and that of side panels.
QtObject {
    readonly property var tvSafe: TvMetrics.safe(TvScale.screenWidth)

    function tvPanelPadding(atLeftEdge) { return TvMetrics.panelPadding(atLeftEdge, TvScale.screenWidth) }
}
