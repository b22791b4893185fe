import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Nav

// The watched-state filter of a section: All, Unwatched, Watched, the current one checked.
ToolIcon {
    id: control
    objectName: "watchFilterButton"
    // 0 all, 1 unwatched, 2 watched.
    property int filter: 0
    signal selected(int filter)
    readonly property var labels: [T.t("All", "Tümü"), T.t("Unwatched", "İzlenmeyenler"), T.t("Watched", "İzlenenler")]
    // One glyph per value, so the bar shows which filter is on: all, unwatched (an empty ring),
    // watched (a check).
    contentItem: Label {
        text: ["\u25C9", "\u25CB", "\u2714"][Math.max(0, Math.min(2, control.filter))]
        font.pixelSize: 22
        color: Theme.c.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    highlighted: filter !== 0
    tip: T.t("Watched status", "İzlenme durumu") + ": " + labels[Math.max(0, Math.min(2, filter))]

    onClicked: {
        var nav = Nav.of(control)
        if (!nav)
            return
        var entries = []
        for (var i = 0; i < labels.length; ++i)
            entries.push({ text: labels[i], checked: i === control.filter, key: "watchFilter" + i })
        var origin = control.mapToItem(null, 0, control.height)
        var route = nav.pushComponent(menuComponent, { entries: entries, initialIndex: control.filter,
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
