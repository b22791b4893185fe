import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Nav

// The Flight Mode terms, asked once before the first download. "Accept and download" waits for
// the check box; Cancel, Escape and a tap outside answer no.
AppDialogFrame {
    id: dialog
    objectName: "offlineTerms"
    // An OfflineTermsDialog.
    property var model: null
    title: model ? model.title : ""
    preferredWidth: 560

    ScrollMoreHint {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(implicitHeight, 320)
        cutLastRow: false
        fadeDefault: Theme.c.surfaceHigh

        Flickable {
            implicitHeight: terms.implicitHeight
            contentWidth: width
            contentHeight: terms.implicitHeight
            clip: true
            Column {
                id: terms
                width: parent.width
                spacing: 8
                Label {
                    objectName: "offlineTermsBody"
                    width: parent.width
                    text: dialog.model ? dialog.model.body : ""
                    font.pixelSize: 13
                    lineHeight: 1.4
                    wrapMode: Text.Wrap
                    color: Theme.c.text
                }
                Label {
                    objectName: "offlineTermsLink"
                    text: dialog.model ? dialog.model.linkText : ""
                    font.pixelSize: 13
                    font.underline: true
                    color: Theme.c.accentText
                    Accessible.role: Accessible.Link
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: Qt.openUrlExternally(dialog.model.termsUrl)
                    }
                }
            }
        }
    }

    CheckBox {
        id: check
        objectName: "offlineTermsCheck"
        Layout.fillWidth: true
        leftPadding: 0
        text: dialog.model ? dialog.model.checkText : ""
        font.weight: 600
        checked: dialog.model ? dialog.model.checked : false
        onToggled: dialog.model.checked = checked
    }

    actions: [
        Button {
            objectName: "offlineTermsCancel"
            text: dialog.model ? dialog.model.cancelText : ""
            flat: true
            onClicked: dialog.model.cancel()
        },
        Button {
            objectName: "offlineTermsAccept"
            text: dialog.model ? dialog.model.acceptText : ""
            highlighted: true
            enabled: dialog.model ? dialog.model.checked : false
            onClicked: dialog.model.accept()
        }
    ]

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
