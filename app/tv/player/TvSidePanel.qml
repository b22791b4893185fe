import QtQuick
import Vexo
import Vexo.Nav

// The frame of the player's right-edge panels (`panel`, a TvSidePanel): 492 px on the right
// edge, its content one focus group; back closes it with nothing, and so does the panel when it
// finishes.
// A focus scope: the route giving the page the focus keeps it on the element inside.
FocusScope {
    id: root
    objectName: "tvSidePanel"
    property QtObject panel: null

    width: parent ? parent.width : TvScale.px(1280)
    height: parent ? parent.height : TvScale.px(720)
    Accessible.role: Accessible.Dialog
    Accessible.name: panel ? panel.label : ""

    function close() {
        const route = Nav.routeOf(root)
        const nav = Nav.of(root)
        if (route && nav)
            nav.maybePopRoute(route, true, true)
    }

    // The first shown tile below `item` that asks for the first focus (any tile with `any`).
    function firstTile(item, any) {
        if (!item || !item.visible)
            return null
        if (item.TvFocus && item.TvFocus.focusable && (any || item.autofocus === true))
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const hit = firstTile(item.children[i], any)
            if (hit)
                return hit
        }
        return null
    }
    function focusInside() {
        const w = root.Window.window
        for (let p = w ? w.activeFocusItem : null; p; p = p.parent)
            if (p === side)
                return p !== side
        return false
    }
    // After the route has settled, and whenever the content changes: the focus goes to the
    // element marked for it unless it is inside the panel already.
    function settle() {
        if (!root.panel || root.panel.closed || root.focusInside())
            return
        const target = root.firstTile(content.item, false) || root.firstTile(content.item, true)
        if (target)
            target.forceActiveFocus()
    }
    Component.onCompleted: TvFrame.after(root, root.settle)

    Connections {
        target: root.panel
        function onFinished() { root.close() }
        function onChanged() { TvFrame.after(root, root.settle) }
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            if (root.panel && !event.isAutoRepeat)
                root.panel.cancel()
            event.accepted = true
        }
    }

    Rectangle {
        id: side
        objectName: "tvSidePanelColumn"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: TvScale.px(492)
        height: parent.height
        color: Theme.c.surface
        TvSurface.color: color
        readonly property var pad: TvSafeArea.tvPanelPadding(false)

        Loader {
            id: content
            x: side.pad.left
            y: side.pad.top
            width: side.width - side.pad.left - side.pad.right
            height: side.height - side.pad.top - side.pad.bottom
            TvFocus.group: true
            sourceComponent: {
                switch (root.panel ? root.panel.kind : "") {
                case "guide": return guide
                case "info": return info
                case "online": return online
                }
                return null
            }
        }
    }

    Component { id: guide; TvGuidePanel { panel: root.panel } }
    Component { id: info; TvStreamInfoPanel { panel: root.panel } }
    Component { id: online; TvOnlinePanel { panel: root.panel } }
}
