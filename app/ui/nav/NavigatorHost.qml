import QtQuick
import Vexo
import Vexo.Nav

// Draws a navigator: every route in a frame of its kind, in stack order. Pages fill the host
// and carry the page background (the backdrop travels with its page through the transition);
// dialogs sit centred and sheets at the bottom over a scrim that dismisses them; menus sit
// where their opener placed them. Covered pages stay built but hidden.
FocusScope {
    id: host
    property Navigator navigator: Navigator {}
    // The first page, pushed when the host starts on an empty navigator.
    property Component initialPage: null
    property var initialProperties: ({})
    // Behind every page; none for a bare page.
    property Component pageBackground: null
    property color scrimColor: Theme.c.scrim
    // Largest width of a bottom sheet.
    property real sheetMaxWidth: 640
    readonly property int depth: navigator ? navigator.depth : 0
    readonly property Item currentItem: navigator ? navigator.currentItem : null

    function push(item) { return host.navigator.pushItem(item, 0, true) }
    function pushComponent(component, properties, kind) {
        return host.navigator.pushComponent(component, properties || {}, kind || 0, true)
    }

    Item {
        id: layer
        anchors.fill: parent
    }

    function frame(route) {
        if (!route || !route.item)
            return
        var made = frameComponent.createObject(layer, { route: route })
        if (!made)
            console.warn("[Vexo][nav] no frame for a route")
    }

    Connections {
        target: host.navigator
        function onRouteAdded(route) { host.frame(route) }
    }

    Component.onCompleted: {
        host.navigator.host = host
        // Routes pushed before the host was drawn.
        for (var i = 0; i < host.navigator.depth; ++i)
            host.frame(host.navigator.routeAt(i))
        if (host.navigator.depth === 0 && host.initialPage)
            host.navigator.pushComponent(host.initialPage, host.initialProperties, 0, false)
    }

    Component {
        id: frameComponent
        FocusScope {
            id: frame
            required property NavRoute route
            readonly property int kind: route ? route.kind : 0
            // NavRoute.Kind and NavRoute.Status, in their order.
            readonly property int page: 0
            readonly property int dialog: 1
            readonly property int sheet: 2
            readonly property int reverse: 2
            readonly property real p: route ? route.progress : 0
            anchors.fill: parent
            visible: route !== null && !route.offstage
            focus: route !== null && route.current
            // Only the top route takes input; what lies below waits.
            enabled: route !== null && route.current

            // Dialogs and sheets: the scrim closes them when they may be dismissed.
            Rectangle {
                anchors.fill: parent
                visible: frame.kind === frame.dialog || frame.kind === frame.sheet
                color: host.scrimColor
                opacity: frame.p
            }
            MouseArea {
                anchors.fill: parent
                enabled: frame.kind !== frame.page
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: host.navigator.dismissTop()
            }

            Loader {
                anchors.fill: parent
                active: frame.kind === frame.page && host.pageBackground !== null
                sourceComponent: host.pageBackground
                opacity: holder.opacity
                scale: holder.scale
            }

            FocusScope {
                id: holder
                focus: true
                x: 0
                y: frame.kind === frame.sheet && frame.route.item
                   ? (1 - frame.p) * frame.route.item.height : 0
                width: frame.width
                height: frame.height
                opacity: frame.kind === frame.sheet ? 1 : frame.p
                // The zoom transition: pages grow into place, dialogs a little less.
                scale: frame.kind === frame.page ? 0.9 + 0.1 * frame.p
                     : frame.kind === frame.dialog ? 0.95 + 0.05 * frame.p : 1
                // A click inside a dialog or sheet stays there.
                MouseArea {
                    readonly property Item shown: frame.route ? frame.route.item : null
                    enabled: frame.kind !== frame.page && shown !== null
                    x: shown ? shown.x : 0
                    y: shown ? shown.y : 0
                    width: shown ? shown.width : 0
                    height: shown ? shown.height : 0
                    acceptedButtons: Qt.AllButtons
                }
            }

            Component.onCompleted: {
                var item = route.item
                item.parent = holder
                item.focus = true
                if (frame.kind === frame.page) {
                    item.anchors.fill = holder
                } else if (frame.kind === frame.dialog) {
                    item.anchors.centerIn = holder
                } else if (frame.kind === frame.sheet) {
                    item.width = Qt.binding(function() { return Math.min(host.sheetMaxWidth, holder.width) })
                    item.height = Qt.binding(function() {
                        return Math.min(item.implicitHeight, holder.height - 24)
                    })
                    item.anchors.bottom = holder.bottom
                    item.anchors.horizontalCenter = holder.horizontalCenter
                }
                if (route.current)
                    item.forceActiveFocus()
            }

            Connections {
                target: frame.route
                function onReleased() { frame.destroy() }
                function onStackChanged() {
                    if (frame.route.current && frame.route.item && frame.route.status !== frame.reverse)
                        frame.route.item.forceActiveFocus()
                }
            }
        }
    }
}
