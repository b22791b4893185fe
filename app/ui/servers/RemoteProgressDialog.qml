import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Nav

// The waiting dialog of a slow outside look-up: only the look-up's end closes it.
AppDialogFrame {
    id: dialog
    objectName: "remoteChecking"
    // A RemoteProgressDialog.
    property var model: null
    preferredWidth: 340

    RowLayout {
        spacing: 14
        BusyIndicator {
            running: true
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
        }
        Label {
            Layout.fillWidth: true
            text: dialog.model ? dialog.model.text : ""
            wrapMode: Text.Wrap
        }
    }

    Connections {
        target: dialog.model
        ignoreUnknownSignals: true
        function onCloseRequested(value) {
            var route = Nav.routeOf(dialog)
            var nav = Nav.of(dialog)
            if (route && nav)
                nav.maybePopRoute(route, value, value !== undefined)
        }
    }
}
