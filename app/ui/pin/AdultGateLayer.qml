import QtQuick
import Vexo
import Vexo.Nav

// Covers the app with the gate page, on a navigator of its own, while the adult lock's launch
// gate is up. The content below is not built before the gate has been down once; afterwards it
// stays built, hidden and without focus whenever the gate returns.
Item {
    id: gateLayer
    property Component gate
    property Component content
    // Bound by the root view to the lock's gate state.
    property bool gateUp: false
    readonly property Item contentItem: contentLoader.item
    readonly property Item gateHost: gateLoader.item
    readonly property Navigator gateNavigator: gateLoader.item ? gateLoader.item.navigator : null
    property bool up: false
    property bool built: false
    property Item refocus: null

    Component.onCompleted: {
        up = gateUp
        built = !up
    }

    onGateUpChanged: {
        if (gateUp === up || !visible)
            return
        if (gateUp) {
            refocus = gateLayer.Window.activeFocusItem
            up = true
            return
        }
        // Lowered: what was answering on the gate page finishes its turn before the page goes.
        Qt.callLater(gateLayer.lower)
    }

    function lower() {
        if (gateUp || !up)
            return
        up = false
        built = true
        var node = refocus
        refocus = null
        if (node) {
            // After the content is shown again: the control that had the focus gets it back.
            Qt.callLater(function() {
                if (gateLayer.visible && node && node.visible && node.enabled)
                    node.forceActiveFocus()
            })
        }
    }

    Loader {
        id: contentLoader
        anchors.fill: parent
        active: gateLayer.built
        sourceComponent: gateLayer.content
        visible: !gateLayer.up
        enabled: !gateLayer.up
    }

    Loader {
        id: gateLoader
        anchors.fill: parent
        active: gateLayer.up
        sourceComponent: NavigatorHost {
            objectName: "adultGateNavigator"
            focus: true
            initialPage: gateLayer.gate
        }
        onLoaded: item.forceActiveFocus()
    }
}
