import QtQuick
import Vexo

// A page over the user's backdrop. With the plain backdrop (or before the settings are loaded)
// the page stands alone on the theme's page colour; otherwise the backdrop lies under it in a
// layer of its own, so page repaints leave it alone.
Item {
    id: view
    default property alias content: page.data
    readonly property bool painted: AppLook.settingsLoaded && AppLook.backdrop !== 0

    Loader {
        objectName: "backdropLayer"
        anchors.fill: parent
        active: view.painted
        sourceComponent: BackdropPaint {
            layer.enabled: true
        }
    }
    Item {
        id: page
        anchors.fill: parent
    }
}
