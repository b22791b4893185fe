import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Nav
import Vexo.Media

// The accounts of the two online subtitle services and the automatic search switch. Rules and
// texts live in the model; this file only lays them out.
FocusScope {
    id: page
    objectName: "subtitleServicesScreen"
    readonly property alias screenModel: vm

    SubtitleServicesModel {
        id: vm
        view: page
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }

    Item {
        id: bar
        width: parent.width
        height: 64
        ToolButton {
            id: back
            objectName: "subSvcBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 22
            ToolTip.text: T.t("Back", "Geri")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: Nav.of(page) && Nav.of(page).maybePop()
        }
        Label {
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: T.t("Subtitle services", "Altyazı servisleri")
            font.pixelSize: 22
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
        }
    }

    Flickable {
        id: flick
        objectName: "subSvcList"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: column
            x: Math.max(16, (flick.width - width) / 2)
            y: 8
            width: Math.min(640, flick.width - 32)
            spacing: 16

            Label {
                Layout.fillWidth: true
                text: T.t("Sign in with your own free accounts: Vexo Player then searches and downloads subtitles for you, Turkish among thousands of languages. Your details stay on this device.",
                          "Kendi ücretsiz hesaplarınızla girin: Vexo Player sizin için altyazı arar ve indirir; binlerce dil arasında Türkçe de var. Bilgileriniz yalnızca bu cihazda kalır.")
                font.pixelSize: 13
                lineHeight: 1.5
                color: Theme.c.textSecondary
                wrapMode: Text.Wrap
            }

            // OpenSubtitles
            Card {
                objectName: "subSvcOsCard"
                title: vm.osTitle
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    Step { text: vm.osStep1 }
                    Step {
                        text: T.t("2. Enter your username and password below: downloads count to your account (20 a day free, more with VIP).",
                                  "2. Kullanıcı adınızı ve şifrenizi aşağıya girin: indirmeler sizin hesabınıza sayılır (ücretsiz günde 20, VIP'te daha fazla).")
                    }
                    Button {
                        objectName: "subSvcOsSignUp"
                        visible: vm.osLinks
                        flat: false
                        text: T.t("Open a free account", "Ücretsiz hesap aç") + "  \u2197"
                        onClicked: vm.openSignUp()
                    }
                    Field {
                        objectName: "osUser"
                        label: T.t("Username", "Kullanıcı adı")
                        text: vm.user
                        onEdited: function(t) { vm.user = t }
                    }
                    Field {
                        objectName: "osPass"
                        label: T.t("Password", "Şifre")
                        eye: true
                        hidden: vm.passwordHidden
                        text: vm.password
                        onEdited: function(t) { vm.password = t }
                        onEyeClicked: vm.togglePasswordHidden()
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: T.t("Your own API key (optional)", "Kendi API anahtarınız (isteğe bağlı)")
                            color: Theme.c.text
                            wrapMode: Text.Wrap
                        }
                        Switch {
                            objectName: "subSvcOwnKey"
                            checked: vm.ownKeyOn
                            Accessible.name: T.t("Your own API key (optional)", "Kendi API anahtarınız (isteğe bağlı)")
                            onToggled: vm.ownKeyOn = checked
                        }
                    }
                    Button {
                        objectName: "subSvcApiPage"
                        visible: vm.ownKeyOn && vm.osLinks
                        flat: true
                        text: T.t("Open the API key page", "API anahtarı sayfasını aç")
                        onClicked: vm.openApiKeys()
                    }
                    Field {
                        objectName: "osKey"
                        visible: vm.ownKeyOn
                        label: T.t("Your own API key (optional)", "Kendi API anahtarınız (isteğe bağlı)")
                        text: vm.ownKey
                        onEdited: function(t) { vm.ownKey = t }
                    }
                }
            }

            // SubSource
            Card {
                objectName: "subSvcSsCard"
                title: "SubSource"
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    Step { text: vm.ssStep1 }
                    Step { text: T.t("2. Signed in, open My Profile and create an API key.", "2. Giriş yapmışken profilinizi (My Profile) açıp bir API anahtarı oluşturun.") }
                    Step { text: T.t("3. Paste it below. Searching and downloading are free.", "3. Aşağıya yapıştırın. Arama da indirme de ücretsiz.") }
                    Button {
                        objectName: "subSvcSsSignUp"
                        visible: vm.ssLink
                        text: T.t("Open a free account", "Ücretsiz hesap aç") + "  \u2197"
                        onClicked: vm.openSubSource()
                    }
                    Field {
                        objectName: "ssKey"
                        label: T.t("API key", "API anahtarı")
                        text: vm.subsourceKey
                        onEdited: function(t) { vm.subsourceKey = t }
                    }
                }
            }

            Button {
                id: save
                objectName: "subSvcSave"
                Layout.fillWidth: true
                highlighted: true
                enabled: !vm.saving
                text: T.t("Save and test", "Kaydet ve dene")
                contentItem: Row {
                    spacing: 8
                    leftPadding: Math.max(0, (save.availableWidth - implicitWidth) / 2)
                    BusyIndicator {
                        visible: vm.saving
                        running: visible
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        visible: !vm.saving
                        text: "\u2713"
                        color: save.enabled ? Theme.c.onAccent : Theme.c.disabledFg
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        text: save.text
                        color: save.enabled ? Theme.c.onAccent : Theme.c.disabledFg
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                onClicked: {
                    page.forceActiveFocus()
                    vm.save()
                }
            }

            Repeater {
                model: vm.statuses
                Label {
                    required property string modelData
                    objectName: "subSvcStatus-" + modelData
                    Layout.fillWidth: true
                    text: modelData
                    font.pixelSize: 13
                    color: Theme.c.text
                    wrapMode: Text.Wrap
                }
            }

            ItemDelegate {
                id: autoRow
                objectName: "subSvcAuto"
                Layout.fillWidth: true
                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: vm.autoOnline
                Accessible.name: T.t("Find subtitles on the internet by themselves", "Altyazıyı internetten kendiliğinden bul")
                onClicked: vm.autoOnline = !vm.autoOnline
                contentItem: RowLayout {
                    spacing: 16
                    Label {
                        text: "\u2734"
                        font.pixelSize: 20
                        color: Theme.c.accent
                        Accessible.ignored: true
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: T.t("Find subtitles on the internet by themselves", "Altyazıyı internetten kendiliğinden bul")
                            color: Theme.c.text
                            wrapMode: Text.Wrap
                        }
                        Label {
                            Layout.fillWidth: true
                            text: T.t("When a film or an episode has no subtitle in your languages, the best one is found and loaded (Required subtitles in Language fit; else the app's language).",
                                      "Bir film ya da bölümde istediğiniz dilde altyazı yoksa en uygunu bulunup yüklenir (Dil ve Altyazı Uygunluğu › Olması Gereken Altyazılar; seçilmemişse uygulama dili).")
                            font.pixelSize: 13
                            color: Theme.c.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                    Switch {
                        objectName: "subSvcAutoSwitch"
                        checked: vm.autoOnline
                        Accessible.ignored: true
                        onToggled: {
                            const wanted = checked
                            checked = Qt.binding(function() { return vm.autoOnline })
                            vm.autoOnline = wanted
                        }
                    }
                }
            }
        }
    }

    component Card: Rectangle {
        id: card
        property string title
        default property alias content: body.data
        Layout.fillWidth: true
        implicitHeight: heading.implicitHeight + body.childrenRect.height + 48
        radius: 12
        color: Theme.c.surface
        border.color: Theme.c.outline
        border.width: 1
        Label {
            id: heading
            x: 16
            y: 16
            width: card.width - 32
            text: card.title
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.c.text
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
        }
        Item {
            id: body
            x: 16
            anchors.top: heading.bottom
            anchors.topMargin: 12
            width: card.width - 32
            height: childrenRect.height
        }
    }

    component Step: Label {
        Layout.fillWidth: true
        font.pixelSize: 13
        color: Theme.c.textSecondary
        wrapMode: Text.Wrap
    }

    component Field: Column {
        id: f
        property string label
        property string text
        // A secret field: hidden while `hidden`, with the eye button that asks to toggle it.
        property bool eye: false
        property bool hidden: false
        signal edited(string text)
        signal eyeClicked()
        Layout.fillWidth: true
        spacing: 6
        Label {
            text: f.label
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.c.textSecondary
        }
        TextField {
            id: input
            objectName: f.objectName + "Input"
            width: f.width
            text: f.text
            rightPadding: f.eye ? 44 : 12
            echoMode: f.eye && f.hidden ? TextInput.Password : TextInput.Normal
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
            Accessible.name: f.label
            onTextEdited: f.edited(text)
            ToolButton {
                objectName: f.objectName + "Eye"
                visible: f.eye
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: f.hidden ? "\u25C9" : "\u2298"
                font.pixelSize: 16
                ToolTip.text: f.hidden ? T.t("Show password", "Şifreyi göster") : T.t("Hide password", "Şifreyi gizle")
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                onClicked: f.eyeClicked()
            }
        }
    }
}
