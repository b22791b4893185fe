import QtQuick
import Vexo

// The TV home until the TV browse screens arrive: the app's logo and the two ways to set up an
// account. The setup screens take these buttons over when they land.
FocusScope {
    id: home
    objectName: "tvHomeScreen"
    signal addAccount()
    signal phoneSetup()

    Column {
        anchors.centerIn: parent
        spacing: TvScale.px(40)

        AppLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            size: TvScale.px(120)
            wordmark: true
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: TvScale.px(24)
            TvFocus.group: true
            TvButton {
                id: addButton
                objectName: "tvHomeAddAccount"
                primary: true
                autofocus: true
                icon: "+"
                text: T.t("Add IPTV account", "IPTV hesabı ekle")
                onSelect: {
                    home.addAccount()
                    TvSetup.open(home)
                }
            }
            TvButton {
                objectName: "tvHomePhoneSetup"
                text: T.t("Set up with your phone", "Telefonla kur")
                onSelect: home.phoneSetup()
            }
        }
    }
}
