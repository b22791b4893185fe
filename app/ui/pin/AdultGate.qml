import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Pin

// The full-screen PIN page that opens the app. A right PIN lowers the lock's gate, and the gate
// layer then removes this page; it never pops.
Page {
    id: page
    objectName: "adultGate"
    readonly property bool canPop: false

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, dialog.implicitHeight + 48)
        clip: true

        PinDialog {
            id: dialog
            anchors.centerIn: parent
            model: PinDialogModel {
                message: T.t("Enter the PIN to open Vexo Player.", "Vexo Player'ı açmak için PIN'i girin.")
                unlock: true
                asGate: true
            }
        }
    }
}
