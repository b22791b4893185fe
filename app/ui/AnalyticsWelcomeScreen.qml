import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The first-run welcome page with the usage-analytics choice; it has no other way forward.
Item {
    id: screen
    objectName: "analyticsWelcome"
    // An AnalyticsConsentGateModel: stores the choice.
    property var model: null
    property bool turkish: false
    property color textColor: "#f4f4f5"
    property color secondaryColor: "#a1a1aa"
    property color cardColor: "#18181b"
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

            Label {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                horizontalAlignment: Text.AlignHCenter
                text: screen.t("Welcome to Vexo Player", "Vexo Player uygulamasına hoş geldiniz")
                color: screen.textColor
                font.pixelSize: 22
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: block.implicitHeight + 32
                radius: 12
                color: screen.cardColor
                AnalyticsConsentBlock {
                    id: block
                    anchors.fill: parent
                    anchors.margins: 16
                    heading: true
                    turkish: screen.turkish
                    textColor: screen.textColor
                    secondaryColor: screen.secondaryColor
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
