import QtQuick
import Vexo
import Vexo.Nav

// The frame of the player's right-edge panels (`panel`, a TvSidePanel): 492 px on the right
// edge, its content one focus group; back closes it with nothing, and so does the panel when it
// finishes.
Item {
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

    Connections {
        target: root.panel
        function onFinished() { root.close() }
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
