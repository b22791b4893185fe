import QtQuick

// Wraps the app. The desktop has no on-screen keyboard to close, so this only offers hide():
// it takes the focus away from a focused text field.
Item {
    id: dismisser
    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
    }

    function editable(item) {
        for (var i = item; i; i = i.parent) {
            if (i instanceof TextInput || i instanceof TextEdit)
                return true
        }
        return false
    }

    function hide() {
        var f = dismisser.Window.activeFocusItem
        if (dismisser.enabled && f && editable(f))
            f.focus = false
    }
}
