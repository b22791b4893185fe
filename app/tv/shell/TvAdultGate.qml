import QtQuick
import Vexo

// The launch gate: the app's logo and the PIN pad in front of the whole app while the adult lock
// keeps it closed. It never closes itself; the gate layer takes it away once the lock opens.
FocusScope {
    id: gate
    objectName: "tvAdultGate"
    focus: true

    Rectangle {
        anchors.fill: parent
        color: Theme.c.bg
    }

    Flickable {
        anchors.fill: parent
        anchors.leftMargin: TvSafeArea.tvSafe.left
        anchors.rightMargin: TvSafeArea.tvSafe.right
        anchors.topMargin: TvSafeArea.tvSafe.top
        anchors.bottomMargin: TvSafeArea.tvSafe.bottom
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(0, (parent.height - implicitHeight) / 2)
            spacing: TvScale.px(16)
            AppLogo {
                anchors.horizontalCenter: parent.horizontalCenter
                size: TvScale.px(72)
            }
            TvPinPad {
                id: pad
                anchors.horizontalCenter: parent.horizontalCenter
                focus: true
                title: "PIN"
                message: T.t("Enter the PIN to open Vexo Player.", "Vexo Player'ı açmak için PIN'i girin.")
                checksLock: true
                inGate: true
                mode: 0
            }
        }
    }
}
