import QtQuick
import Vexo
import Vexo.Nav

// The subtitle services page of the TV settings: the two services' accounts, "Save and test"
// with a line per service checked, and the switch of the automatic internet subtitles.
FocusScope {
    id: page
    objectName: "tvSubtitleServicesScreen"
    readonly property alias model: form

    TvSubtitleServicesScreenModel {
        id: form
        view: page
    }
    Component.onCompleted: page.focusNode(userField.tile)

    function focusNode(node) {
        TvFrame.after(page, () => {
            if (node && node.visible)
                TvFocusEngine.focusItem(node)
        })
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.topMargin: TvScale.px(40)
        anchors.bottomMargin: TvScale.px(40)
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        interactive: false

        // The side space lies inside the scroller, so a focused field's frame is not cut.
        Column {
            id: column
            x: TvScale.px(80)
            width: scroller.width - 2 * TvScale.px(80)
            TvFocus.group: true

            TvText {
                objectName: "tvSubSvcTitle"
                tvStyle: "tvTitle"
                text: T.t("Subtitle services", "Altyazı servisleri")
            }
            Item { width: 1; height: TvScale.px(10) }
            TvText {
                width: column.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: T.t("Sign in with your own free accounts: Vexo Player then searches and downloads subtitles for you, Turkish among thousands of languages. Your details stay on this device.",
                          "Kendi ücretsiz hesaplarınızla girin: Vexo Player sizin için altyazı arar ve indirir; binlerce dil arasında Türkçe de var. Bilgileriniz yalnızca bu cihazda kalır.")
            }
            Item { width: 1; height: TvScale.px(24) }
            TvText {
                tvStyle: "tvHeading"
                text: "OpenSubtitles"
            }
            Item { width: 1; height: TvScale.px(6) }
            TvText {
                width: column.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: form.osStep1
            }
            TvText {
                width: column.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: T.t("2. Enter your username and password below: downloads count to your account (20 a day free, more with VIP).",
                          "2. Kullanıcı adınızı ve şifrenizi aşağıya girin: indirmeler sizin hesabınıza sayılır (ücretsiz günde 20, VIP'te daha fazla).")
            }
            Item { width: 1; height: TvScale.px(12) }
            Row {
                spacing: TvScale.px(20)
                TvTextField {
                    id: userField
                    objectName: "tvSubSvcUser"
                    fieldWidth: (column.width - TvScale.px(20)) / 2
                    label: T.t("Username", "Kullanıcı adı")
                    text: form.user
                    onTextChanged: form.user = text
                    onSubmitted: page.focusNode(passField.tile)
                }
                TvTextField {
                    id: passField
                    objectName: "tvSubSvcPass"
                    fieldWidth: (column.width - TvScale.px(20)) / 2
                    obscure: true
                    label: T.t("Password", "Şifre")
                    text: form.pass
                    onTextChanged: form.pass = text
                    onSubmitted: page.focusNode(osKeyField.tile)
                }
            }
            Item { width: 1; height: TvScale.px(12) }
            TvTextField {
                id: osKeyField
                objectName: "tvSubSvcOsKey"
                fieldWidth: column.width
                obscure: true
                label: T.t("Your own API key (optional)", "Kendi API anahtarınız (isteğe bağlı)")
                text: form.osKey
                onTextChanged: form.osKey = text
                onSubmitted: page.focusNode(ssKeyField.tile)
            }
            Item { width: 1; height: TvScale.px(24) }
            TvText {
                tvStyle: "tvHeading"
                text: "SubSource"
            }
            Item { width: 1; height: TvScale.px(6) }
            TvText {
                width: column.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: form.ssStep1
            }
            TvText {
                width: column.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: T.t("2. Signed in, open My Profile and create an API key.",
                          "2. Giriş yapmışken profilinizi (My Profile) açıp bir API anahtarı oluşturun.")
            }
            TvText {
                width: column.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: T.t("3. Paste it below. Searching and downloading are free.",
                          "3. Aşağıya yapıştırın. Arama da indirme de ücretsiz.")
            }
            Item { width: 1; height: TvScale.px(12) }
            TvTextField {
                id: ssKeyField
                objectName: "tvSubSvcSsKey"
                fieldWidth: column.width
                obscure: true
                label: T.t("API key", "API anahtarı")
                text: form.ssKey
                onTextChanged: form.ssKey = text
                onSubmitted: page.focusNode(saveButton)
            }
            Item { width: 1; height: TvScale.px(20) }
            Flow {
                width: column.width
                spacing: TvScale.px(16)
                TvButton {
                    id: saveButton
                    objectName: "tvSubSvcSave"
                    primary: true
                    busy: form.saving
                    icon: "\u2714"
                    text: T.t("Save and test", "Kaydet ve dene")
                    onSelect: if (!form.saving) form.save()
                }
                TvButton {
                    objectName: "tvSubSvcAuto"
                    selected: form.autoOnline
                    icon: form.autoOnline ? "\u25C9" : "\u25CB"
                    text: T.t("Find subtitles on the internet by themselves", "Altyazıyı internetten kendiliğinden bul")
                    onSelect: form.toggleAuto()
                }
            }
            Item { width: 1; height: TvScale.px(12) }
            Repeater {
                model: form.statusLines
                TvText {
                    required property string modelData
                    objectName: "tvSubSvcStatus"
                    topPadding: TvScale.px(6)
                    width: column.width
                    wrapMode: Text.Wrap
                    font.pixelSize: TvScale.px(18)
                    color: Theme.c.text
                    text: modelData
                }
            }
            Item { width: 1; height: TvScale.px(12) }
            TvText {
                width: column.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: T.t("When a film or an episode has no subtitle in your languages, the best one is found and loaded (Required subtitles in Language fit; else the app's language).",
                          "Bir film ya da bölümde istediğiniz dilde altyazı yoksa en uygunu bulunup yüklenir (Dil ve Altyazı Uygunluğu › Olması Gereken Altyazılar; seçilmemişse uygulama dili).")
            }
            Item { width: 1; height: TvScale.px(24) }
        }
    }
}
