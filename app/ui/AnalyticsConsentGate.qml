import QtQuick
import QtQuick.Controls
import Vexo

// The first page of the root navigator: the welcome page on a first run, otherwise the home
// page; asks for usage-analytics consent once (through `ask`) when its model says so. A focus
// scope, so the page's focus comes back to where it was when the page is on top again.
FocusScope {
    id: gate
    objectName: "analyticsConsentGate"
    property Component home
    property Component welcome
    // An AnalyticsConsentGateModel; none in a bare harness.
    property var model: null
    // function(context): shows the consent dialog.
    property var ask: null
    // function(): whether this page's route is the current one (nothing pushed or open on top).
    property var routeCurrent: function() { return true }
    readonly property Item content: loader.item
    // Nothing is built before the model has read how to ask: a first run never builds home.
    property bool started: false

    // The navigator lays the user's backdrop under this page, as under every page.
    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        active: gate.started
        sourceComponent: gate.model && gate.model.firstRun ? gate.welcome : gate.home
        onLoaded: {
            if (item && item.done !== undefined && gate.model && gate.model.firstRun)
                item.done.connect(function() { gate.model.welcomeDone() })
        }
    }

    Connections {
        target: gate.model
        function onCheckRequested() { gate.model.check(gate.routeCurrent()) }
        function onAskRequested() {
            if (gate.ask)
                gate.ask(gate)
        }
    }

    Component.onCompleted: {
        if (gate.model)
            gate.model.start()
        gate.started = true
    }
    Component.onDestruction: {
        if (gate.model)
            gate.model.stop()
    }
}
