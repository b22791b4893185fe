import QtQuick
import Vexo
import Vexo.Nav

// The TV root view: theme and backdrop of the settings (black while they are not loaded), the
// screens' language, the TV key map, and the root navigator inside its layers, outermost first:
// the adult gate, the small window, the new-device alert and the disk advice. The consent gate
// holds the TV home as the navigator's first page. The navigator is the process's, so a theme
// change keeps every route.
TvKeyMap {
    id: root
    objectName: "tvApp"
    readonly property string title: "Vexo Player"
    // Set from C++ (TvRootModel); absent in a bare harness.
    property var model: typeof tvRoot !== "undefined" ? tvRoot : null
    readonly property int themeVariant: model ? model.themeVariant : 0
    readonly property bool turkish: model ? model.turkish : false
    readonly property Item navigatorHost: gateLayer.contentItem ? gateLayer.contentItem.navigatorHost : null
    readonly property var keyringStatus: typeof keyring !== "undefined" ? keyring : null
    readonly property bool keyringLocked: keyringStatus ? keyringStatus.locked : false
    // No keyring can store at all: said in the same notice, with a way to look again.
    readonly property bool keyringUnavailable: keyringStatus && keyringStatus.unavailable !== undefined
                                               ? keyringStatus.unavailable : false
    focus: true
    // The remote never loses the focus: the engine keeps it on a tile of the top page.
    Component.onCompleted: TvFocusEngine.keepFocus(root)

    Binding {
        target: TvScale
        property: "screenWidth"
        value: root.width
        when: root.width > 0
    }

    // The canvas; the palette moves to a new variant over 200 ms.
    Rectangle {
        anchors.fill: parent
        color: Theme.c.bg
    }

    // A bare harness without the root model still gets a navigator.
    Navigator { id: ownNavigator }

    // The system bar region of a TV platform has nothing to style on Linux.
    AdultGateLayer {
        id: gateLayer
        objectName: "tvAdultGateLayer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: keyringNotice.visible ? keyringNotice.bottom : parent.top
        gateUp: root.model ? root.model.gateUp : false
        gate: Component {
            TvAdultGate {}
        }
        content: Component {
            TvMiniPlayerLayer {
                id: mini
                readonly property Item navigatorHost: rootHost
                navigator: rootHost.navigator
                focus: true
                TvDeviceAlertHost {
                    anchors.fill: parent
                    focus: true
                    navigator: rootHost.navigator
                    routes: root.model ? root.model.routes : null
                    TvDiskFormatHost {
                        anchors.fill: parent
                        focus: true
                        navigator: rootHost.navigator
                        routes: root.model ? root.model.routes : null
                        NavigatorHost {
                            id: rootHost
                            objectName: "tvRootNavigator"
                            anchors.fill: parent
                            // The TV's dialogs and panels dim what is below them by 40 %.
                            scrimColor: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.4)
                            focus: true
                            navigator: root.model ? root.model.navigator : ownNavigator
                            initialPage: consentPage
                            // The consent question waits for its page to be on top again.
                            onCurrentItemChanged: {
                                var gate = root.model ? root.model.consentGate : null
                                if (gate)
                                    gate.surroundingsChanged()
                            }
                            pageBackground: Component {
                                Rectangle {
                                    color: Theme.c.bg
                                    AppBackdropView { anchors.fill: parent }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The first page: a focus scope, so that the focus the navigator gives its page reaches the
    // control that asked for it inside the consent gate.
    Component {
        id: consentPage
        FocusScope {
            id: firstPage
            objectName: "tvFirstPage"
            AnalyticsConsentGate {
                objectName: "tvConsentGate"
                anchors.fill: parent
                model: root.model ? root.model.consentGate : null
                ask: root.askConsent
                routeCurrent: function() {
                    var host = root.navigatorHost
                    return host !== null && host.currentItem === firstPage
                }
                home: Component {
                    TvHomeScreen {}
                }
                welcome: Component {
                    TvAnalyticsWelcome {
                        model: root.model ? root.model.consentGate : null
                    }
                }
            }
        }
    }

    // The consent question over the home page, as a dialog route of the root navigator.
    function askConsent(context) {
        var host = root.navigatorHost
        if (host)
            TvAnalyticsConsent.showDialog(host)
    }

    // While the keyring is locked the saved accounts cannot be read, and with no keyring at all
    // nothing can be saved: say so and offer to open it or look again, so that the accounts never
    // look lost.
    Rectangle {
        id: keyringNotice
        objectName: "tvKeyringNotice"
        visible: root.keyringLocked || root.keyringUnavailable
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: visible ? Math.max(TvScale.px(76), keyringRow.implicitHeight + TvScale.px(24)) : 0
        color: Theme.c.surfaceHigh
        z: 10
        TvSurface.color: color

        Rectangle {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 3
            color: Theme.c.warning
        }
        Row {
            id: keyringRow
            anchors.centerIn: parent
            spacing: TvScale.px(24)
            TvText {
                objectName: "tvKeyringText"
                anchors.verticalCenter: parent.verticalCenter
                tvStyle: "tvLabel"
                // The longer text of a missing keyring wraps beside the button.
                width: Math.min(implicitWidth, keyringNotice.width - unlockButton.width - TvScale.px(120))
                wrapMode: Text.WordWrap
                // Names `keyringUnavailable` so the text follows a change between the two.
                text: root.keyringStatus ? (root.keyringUnavailable, root.keyringStatus.text(root.turkish)) : ""
            }
            TvButton {
                id: unlockButton
                objectName: "tvKeyringUnlock"
                anchors.verticalCenter: parent.verticalCenter
                primary: true
                busy: root.keyringStatus ? root.keyringStatus.unlocking : false
                text: root.keyringStatus ? (root.keyringUnavailable, root.keyringStatus.unlockText(root.turkish)) : ""
                onSelect: root.keyringStatus.unlock()
            }
        }
    }

    // Keys reach the key map only from inside it: when the focus falls back to the bare window
    // (a layer let go of it), the top page takes it.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            var f = root.Window.activeFocusItem
            if (!f || f === root.Window.contentItem)
                Qt.callLater(root.focusTop)
        }
    }
    function focusTop() {
        var f = root.Window.activeFocusItem
        if (f && f !== root.Window.contentItem)
            return
        var top = gateLayer.up ? gateLayer.gateHost : root.navigatorHost
        if (top)
            top.forceActiveFocus()
    }

    // Up from the top of a page reaches the keyring notice's button.
    onNoTarget: (direction) => {
        if (direction === TvFocusEngine.Up && keyringNotice.visible)
            unlockButton.forceActiveFocus()
    }

    // The TV notice line: above every route and the gate.
    TvNoticeLine {
        anchors.fill: parent
        z: 900
    }

    // The on-screen keyboard rises from the bottom edge over everything while a field edits.
    Item {
        id: keyboardSlot
        objectName: "tvKeyboardSlot"
        anchors.fill: parent
        z: 950
        Component.onCompleted: TvKeyboard.attach(keyboardSlot)
    }
}
