import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Nav
import Vexo.Shell

// The desktop root view: theme and backdrop, the root navigator behind the adult gate layer, the consent gate
// as its first page, the desktop back gesture (Escape and the mouse back button) and the quit
// confirmation.
Item {
    id: root
    readonly property string title: "Vexo Player"
    // Set from C++ (DesktopRootModel); absent in a bare harness.
    property var rootModel: typeof desktopRoot !== "undefined" ? desktopRoot : null
    readonly property int themeVariant: rootModel ? rootModel.themeVariant : 0
    readonly property bool turkish: rootModel ? rootModel.turkish : false

    // Enter presses a focused button; what the keys focus scrolls into view.
    KeyboardAccess { }

    // The canvas under everything; the palette itself moves to a new variant over 200 ms.
    Rectangle {
        anchors.fill: parent
        color: Theme.c.bg
    }

    // From the outside in: the keyboard dismisser, the adult gate layer, the root navigator
    // whose first page is the consent gate with the shell as its home.
    KeyboardDismisser {
        id: dismisser
        // Below the keyring banner while it shows: it must not cover the pages' headers.
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: keyringBanner.visible ? keyringBanner.bottom : parent.top

        AdultGateLayer {
            id: gateLayer
            objectName: "adultGateLayer"
            anchors.fill: parent
            gateUp: root.rootModel ? root.rootModel.gateUp : false
            gate: Component {
                AdultGate {}
            }
            content: Component {
                NavigatorHost {
                    objectName: "rootNavigator"
                    focus: true
                    navigator: root.rootModel ? root.rootModel.navigator : ownNavigator
                    initialPage: consentGatePage
                    // Every page carries the backdrop through its transition.
                    pageBackground: Component {
                        Rectangle {
                            color: Theme.c.bg
                            AppBackdropView { anchors.fill: parent }
                        }
                    }
                    onCurrentItemChanged: root.surroundingsChanged()
                }
            }

        }
    }

    // While the keyring is locked the saved accounts and the PIN cannot be read, and with no
    // keyring at all nothing can be saved: say so, and let the user open it or look again.
    Rectangle {
        id: keyringBanner
        objectName: "keyringBanner"
        readonly property var status: typeof keyring !== "undefined" ? keyring : null
        visible: status ? (status.locked || status.unavailable) : false
        z: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 48
        color: "#7c2d12"
        Row {
            anchors.centerIn: parent
            spacing: 16
            Label {
                objectName: "keyringText"
                anchors.verticalCenter: parent.verticalCenter
                color: "#fff7ed"
                // Names `unavailable` so the text follows a change between locked and no keyring at all.
                text: keyringBanner.status ? (keyringBanner.status.unavailable, keyringBanner.status.text(root.turkish)) : ""
            }
            Button {
                objectName: "keyringUnlock"
                text: keyringBanner.status ? (keyringBanner.status.unavailable, keyringBanner.status.unlockText(root.turkish)) : ""
                enabled: keyringBanner.status ? !keyringBanner.status.unlocking : false
                onClicked: keyringBanner.status.unlock()
            }
        }
    }

    // The root navigator's host.
    readonly property Item navigator: gateLayer.contentItem
    // A bare harness without the root model still gets a navigator.
    Navigator { id: ownNavigator }

    Component {
        id: consentGatePage
        AnalyticsConsentGate {
            id: consentGate
            model: root.rootModel ? root.rootModel.consentGate : null
            ask: root.showAnalyticsConsentDialog
            routeCurrent: function() {
                return root.navigator !== null && root.navigator.currentItem === consentGate
                       && root.openPopups().length === 0
            }
            home: Component {
                Shell { }
            }
            welcome: Component {
                AnalyticsWelcomeScreen {
                    model: root.rootModel ? root.rootModel.consentGate : null
                    turkish: root.turkish
                }
            }
        }
    }

    function surroundingsChanged() {
        var gate = root.rootModel ? root.rootModel.consentGate : null
        if (gate)
            gate.surroundingsChanged()
    }

    // The consent dialog; the choice is stored with "dialog" as the place it was made.
    function showAnalyticsConsentDialog(context) {
        consentDialog.open()
    }

    AnalyticsConsentDialog {
        id: consentDialog
        anchors.centerIn: parent
        turkish: root.turkish
        onChosen: (allowed) => {
            var gate = root.rootModel ? root.rootModel.consentGate : null
            if (gate)
                gate.saveConsent(allowed, "dialog")
        }
        onClosed: root.surroundingsChanged()
    }

    // Keys reach the root only from inside it: when focus falls back to the bare window (a
    // pop-up closed, a field let go), the navigator takes it.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            var f = root.Window.activeFocusItem
            if (!f || f === root.Window.contentItem)
                Qt.callLater(root.focusTop)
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

    // The gate page while the adult gate is up, else the root navigator.
    function focusTop() {
        var top = gateLayer.up ? gateLayer.gateHost : root.navigator
        if (top)
            top.forceActiveFocus()
    }

    // Opens a page on the root navigator.
    function push(page) {
        return root.navigator ? root.navigator.push(page) : null
    }

    // The app's message line, above every route and the gate.
    AppMessageBar {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        z: 900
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
        // The root's own dialogs, also when the overlay scan does not see them.
        var own = [consentDialog, confirmDialog]
        for (var k = 0; k < own.length; ++k)
            if (own[k].opened && out.indexOf(own[k]) < 0)
                out.push(own[k])
        return out
    }

    function desktopBack(fromKeyboard) {
        var focused = root.Window.activeFocusItem
        if (fromKeyboard && focused && isEditable(focused)) {
            // Escape in a text field only takes the focus away from it.
            focused.focus = false
            root.focusTop()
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
        // While the gate is up the back gesture belongs to its navigator; the gate page never pops.
        if (gateLayer.up) {
            if (root.rootModel)
                root.rootModel.gateBack(gateLayer.gateNavigator)
            return
        }
        if (root.navigator)
            root.navigator.navigator.handleBack()
    }

    ConfirmDialog {
        id: confirmDialog
        onAnswered: (id, yes) => {
            if (root.rootModel)
                root.rootModel.answerConfirm(id, yes)
        }
        onClosed: root.surroundingsChanged()
    }

    ToastHost { }

    Connections {
        target: root.rootModel
        ignoreUnknownSignals: true
        function onConfirmRequested(id, title, message, yes, no, destructive) {
            confirmDialog.ask(id, title, message, yes, no, destructive)
        }
    }
}
