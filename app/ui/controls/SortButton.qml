import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Nav

// The sort menu button: the five sort modes as check items, the current one checked and first
// in focus. A choice calls `selected` with the mode, also when it is the current one; closing
// the menu without a choice does nothing.
ToolIcon {
    id: control
    objectName: "sortButton"
    // A SortMode: 0 provider, 1 A-Z, 2 Z-A, 3 recently added, 4 top rated.
    property int mode: 0
    signal selected(int mode)
    glyph: "swap_vert"
    tip: T.t("Sort", "Sırala")

    readonly property var labels: [T.t("Default", "Varsayılan"), "A → Z", "Z → A",
                                   T.t("Recently added", "Son eklenen"), T.t("Top rated", "En yüksek puan")]

    onClicked: {
        var nav = Nav.of(control)
        if (!nav)
            return
        var entries = []
        for (var i = 0; i < labels.length; ++i)
            entries.push({ text: labels[i], checked: i === control.mode, key: "sortMode" + i })
        var origin = control.mapToItem(null, 0, control.height)
        var route = nav.pushComponent(menuComponent, { entries: entries, initialIndex: control.mode,
                                                       anchorX: origin.x, anchorY: origin.y }, 3)
        if (route)
            route.completed.connect(function(value, answered) {
                if (answered && value !== undefined && value !== null && value >= 0)
                    control.selected(value)
            })
    }

    Component {
        id: menuComponent
        MenuRouteView { }
    }
}
