import QtQuick
import QtQuick.Controls

// The usage-analytics question as a modal dialog; a click outside it does not close it.
Dialog {
    id: dialog
    objectName: "analyticsConsentDialog"
    property bool turkish: false
    signal chosen(bool allowed)

    modal: true
    closePolicy: Popup.CloseOnEscape
    width: Math.min(528, parent ? parent.width - 48 : 528)
    title: turkish ? "Uygulamayı birlikte geliştirelim" : "Help us improve the app"

    contentItem: Flickable {
        implicitWidth: 480
        implicitHeight: Math.min(block.implicitHeight, 320)
        contentWidth: width
        contentHeight: block.implicitHeight
        clip: true
        AnalyticsConsentBlock {
            id: block
            width: parent.width
            turkish: dialog.turkish
        }
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 24
        AnalyticsConsentButtons {
            id: buttons
            width: Math.min(480, parent.width - 24)
            anchors.centerIn: parent
            turkish: dialog.turkish
            onChoose: (allowed) => {
                dialog.chosen(allowed)
                dialog.close()
            }
        }
    }
}
