import QtQuick
import Vexo

// The first run's page in place of the TV home: the app's mark, a welcome and the usage-data
// question in a card. The choice is stored with "first_run" before the home follows (`done`).
FocusScope {
    id: page
    objectName: "tvAnalyticsWelcome"
    // The consent gate's model: stores the choice.
    property var model: null
    signal done()

    function choose(allowed) {
        if (page.model)
            page.model.saveConsent(allowed, "first_run")
        page.done()
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.topMargin: TvSafeArea.tvSafe.top
        anchors.bottomMargin: TvSafeArea.tvSafe.bottom
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: Math.min(TvScale.px(860), scroller.width - TvSafeArea.tvSafe.left - TvSafeArea.tvSafe.right)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(0, (scroller.height - implicitHeight) / 2)
            spacing: TvScale.px(24)

            AppLogo {
                anchors.horizontalCenter: parent.horizontalCenter
                size: TvScale.px(72)
                wordmark: false
            }
            TvText {
                objectName: "tvWelcomeTitle"
                width: parent.width
                tvStyle: "tvTitle"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: T.t("Welcome to Vexo Player", "Vexo Player uygulamasına hoş geldiniz")
            }
            TvCard {
                width: parent.width
                TvConsentBlock {
                    width: parent.width
                    onChoose: (allowed) => page.choose(allowed)
                }
            }
        }
    }
}
