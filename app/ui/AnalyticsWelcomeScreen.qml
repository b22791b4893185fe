import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// The first-run welcome page with the usage-analytics choice; it has no other way forward.
Item {
    id: screen
    objectName: "analyticsWelcome"
    // An AnalyticsConsentGateModel: stores the choice.
    property var model: null
    property bool turkish: false
    signal done()

    readonly property bool wide: width >= 720

    function t(en, tr) { return turkish ? tr : en }

    function choose(allowed) {
        if (screen.model)
            screen.model.saveConsent(allowed, "first_run")
        screen.done()
    }

    Flickable {
        id: scroller
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.bottomMargin: 16
        contentWidth: width
        contentHeight: Math.max(height, grid.implicitHeight + 48)
        clip: true

        GridLayout {
            id: grid
            anchors.centerIn: parent
            width: Math.min(screen.wide ? 960 : 520, scroller.width - 48)
            columns: screen.wide ? 2 : 1
            columnSpacing: 24
            rowSpacing: 24

            Column {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 16
                AppLogo {
                    size: 72
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.t("Welcome to Vexo Player", "Vexo Player uygulamasına hoş geldiniz")
                    color: Theme.c.text
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                }
            }
            Frame {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                padding: 16
                AnalyticsConsentBlock {
                    id: block
                    width: parent.width
                    heading: true
                    turkish: screen.turkish
                }
            }
        }
    }

    AnalyticsConsentButtons {
        id: buttons
        width: Math.min(520, screen.width - 48)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        turkish: screen.turkish
        onChoose: (allowed) => screen.choose(allowed)
    }
}
