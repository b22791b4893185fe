import QtQuick
import Vexo.Widgets

// Wraps the whole app: a tap that no control inside takes, or the start of a drag, takes the
// focus away from a focused text field (the tap and the drag still reach the app). The desktop
// has no on-screen keyboard, so the floating hide button never shows here.
Item {
    id: dismisser
    default property alias content: holder.data
    readonly property bool editing: dismissal.editing

    Item {
        id: holder
        anchors.fill: parent
    }

    KeyboardDismissal {
        id: dismissal
        area: dismisser
    }

    function hide() { dismissal.hide() }
}
