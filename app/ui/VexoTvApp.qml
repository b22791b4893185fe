import QtQuick
import QtQuick.Controls

// The desktop root view: theme, the root navigator, the desktop back gesture (Escape and the
// mouse back button) and the quit confirmation.
Item {
    id: root
    readonly property string title: "Vexo Player"
    // Set from C++ (DesktopRootModel); absent in a bare harness.
    property var rootModel: typeof desktopRoot !== "undefined" ? desktopRoot : null
    property alias navigator: nav
    readonly property int themeVariant: rootModel ? rootModel.themeVariant : 0
    readonly property bool turkish: rootModel ? rootModel.turkish : false

    // Page colours of the black, dark and light variants.
    readonly property var pageColors: ["#000000", "#18181b", "#fbfbfc"]
    readonly property var textColors: ["#f4f4f5", "#f4f4f5", "#18181b"]
    readonly property color pageColor: pageColors[Math.max(0, Math.min(2, themeVariant))]
    readonly property color textColor: textColors[Math.max(0, Math.min(2, themeVariant))]

    Rectangle {
        anchors.fill: parent
        color: root.pageColor
        Behavior on color { ColorAnimation { duration: 200 } }
    }

    StackView {
        id: nav
        objectName: "rootNavigator"
        anchors.fill: parent
        focus: true
        initialItem: Item {
            objectName: "homePage"
            Text {
                anchors.centerIn: parent
                text: root.title
                color: root.textColor
                font.pixelSize: 32
            }
        }
    }

    // Keys reach the root only from inside it: when focus falls back to the bare window (a
    // pop-up closed, a field let go), the navigator takes it.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            var f = root.Window.activeFocusItem
            if (!f || f === root.Window.contentItem)
                Qt.callLater(function() { nav.forceActiveFocus() })
        }
    }

    Keys.onEscapePressed: (event) => {
        event.accepted = true
        root.desktopBack(true)
    }

    // The mouse back button is the same gesture; every other button passes through.
    MouseArea {
        anchors.fill: parent
        z: 1000
        acceptedButtons: Qt.BackButton
        onPressed: (mouse) => {
            mouse.accepted = true
            root.desktopBack(false)
        }
    }

    // Opens a page on the root navigator.
    function push(page) {
        return nav.push(page)
    }

    function isEditable(item) {
        for (var i = item; i; i = i.parent) {
            if (i instanceof TextInput || i instanceof TextEdit)
                return true
        }
        return false
    }

    function openPopups() {
        var out = []
        var kids = Overlay.overlay ? Overlay.overlay.children : []
        for (var i = 0; i < kids.length; ++i) {
            var p = kids[i].popup !== undefined ? kids[i].popup : null
            if (p && p.opened)
                out.push(p)
        }
        return out
    }

    function desktopBack(fromKeyboard) {
        var focused = root.Window.activeFocusItem
        if (!focused && rootModel && rootModel.gateUp)
            return
        if (fromKeyboard && focused && isEditable(focused)) {
            // Escape in a text field only takes the focus away from it.
            focused.focus = false
            nav.forceActiveFocus()
            return
        }
        // A pop-up route is dismissed; the page below it stays.
        var popups = root.openPopups()
        if (popups.length > 0) {
            var top = popups[popups.length - 1]
            if (top.closePolicy & Popup.CloseOnEscape)
                top.close()
            return
        }
        var page = nav.currentItem
        if (nav.depth > 1 && (!page || page.canPop === undefined || page.canPop))
            nav.pop()
    }

    Dialog {
        id: confirmDialog
        objectName: "confirmDialog"
        property int requestId: -1
        property bool destructive: false
        property string yesText: ""
        property string noText: ""
        property string messageText: ""
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape
        width: Math.min(460, root.width - 48)
        contentItem: Label {
            text: confirmDialog.messageText
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "confirmNo"
                text: confirmDialog.noText
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmYes"
                text: confirmDialog.yesText
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: finish(true)
        onRejected: finish(false)
        onClosed: finish(false)
        function finish(yes) {
            if (requestId < 0)
                return
            var id = requestId
            requestId = -1
            if (root.rootModel)
                root.rootModel.answerConfirm(id, yes)
        }
    }

    Connections {
        target: root.rootModel
        ignoreUnknownSignals: true
        function onConfirmRequested(id, title, message, yes, no, destructive) {
            confirmDialog.title = title
            confirmDialog.messageText = message
            confirmDialog.yesText = yes
            confirmDialog.noText = no
            confirmDialog.destructive = destructive
            confirmDialog.requestId = id
            confirmDialog.open()
        }
    }
}
