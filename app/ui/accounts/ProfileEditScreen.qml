import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Accounts
import Vexo.Nav
import Vexo.Transfer

// The IPTV account editor: Xtream Codes server or M3U link. Rules and texts of the form live in
// ProfileEditModel; this page lays the fields out and hands every change to it.
FocusScope {
    id: screen
    objectName: "profileEditScreen"
    // The profile to edit; nothing for a new account.
    property var profile: null
    readonly property alias formModel: form

    ProfileEditModel {
        id: form
        view: screen
    }
    Component.onCompleted: form.setProfileValue(screen.profile)

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        ToolButton {
            id: back
            objectName: "profileEditBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 22
            ToolTip.text: T.t("Back", "Geri")
            ToolTip.visible: hovered
            onClicked: Nav.of(screen) && Nav.of(screen).maybePop()
        }
        Label {
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: form.editing ? T.t("Edit IPTV Account", "IPTV Hesabını Düzenle")
                               : T.t("Add IPTV Account", "IPTV Hesabı Ekle")
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.c.text
            Accessible.role: Accessible.Heading
        }
    }

    Flickable {
        id: flick
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: Math.min(520, flick.width - 40)
            x: (flick.width - width) / 2
            y: 20
            spacing: 14

            // The account type.
            Row {
                objectName: "accountKind"
                spacing: 0
                enabled: !form.busy
                Accessible.role: Accessible.PageTabList
                Accessible.name: T.t("Account type", "Hesap türü")
                Button {
                    objectName: "accountKindXtream"
                    width: column.width / 2
                    highlighted: !form.m3u
                    text: "Xtream Codes"
                    onClicked: form.pickKind(false)
                }
                Button {
                    objectName: "accountKindM3u"
                    width: column.width / 2
                    highlighted: form.m3u
                    text: T.t("M3U link", "M3U bağlantısı")
                    onClicked: form.pickKind(true)
                }
            }

            FormField {
                id: urlField
                objectName: "accountUrl"
                width: column.width
                label: form.m3u ? T.t("Playlist link (M3U / M3U8)", "Liste bağlantısı (M3U / M3U8)")
                                : T.t("Server URL", "Sunucu URL")
                placeholder: form.m3u ? T.t("http://provider.example/playlist.m3u", "http://saglayici.ornek/liste.m3u")
                                      : T.t("http://server.example:8080", "http://sunucu.ornek:8080")
                text: form.url
                secret: form.m3u && form.obscure
                error: form.urlError
                note: !form.m3u
                      ? T.t("You can also paste a full M3U or get.php link: the username and password are filled in for you.",
                            "Tam M3U ya da get.php bağlantısını da yapıştırabilirsiniz: kullanıcı adı ve şifre sizin için doldurulur.")
                      : form.linkKept ? T.t("Saved link (type a new one to change it)", "Kayıtlı bağlantı (değiştirmek için yenisini girin)")
                      : T.t("Paste the M3U or M3U8 link your provider gave you.",
                            "Sağlayıcınızın verdiği M3U ya da M3U8 bağlantısını yapıştırın.")
                trailing: form.m3u && form.linkKept ? showLinkButton : (form.m3u ? linkEye : null)
                onEdited: function(text) { form.url = text }
                onFocusLost: form.urlFocusLost()
                onFinished: {
                    form.applyLink()
                    if (form.m3u) epgField.takeFocus()
                    else userField.takeFocus()
                }
            }
            Component {
                id: showLinkButton
                ToolButton {
                    objectName: "accountShowLink"
                    text: "\u25C9"
                    enabled: !form.busy
                    activeFocusOnTab: false
                    ToolTip.text: T.t("Show link", "Bağlantıyı göster")
                    ToolTip.visible: hovered
                    Accessible.name: ToolTip.text
                    onClicked: form.showLink()
                }
            }
            Component {
                id: linkEye
                ToolButton {
                    objectName: "accountLinkEye"
                    text: form.obscure ? "\u25C9" : "\u25CE"
                    activeFocusOnTab: false
                    ToolTip.text: form.obscure ? T.t("Show link", "Bağlantıyı göster") : T.t("Hide link", "Bağlantıyı gizle")
                    ToolTip.visible: hovered
                    Accessible.name: ToolTip.text
                    onClicked: form.toggleObscure()
                }
            }

            // Said plainly whenever the address carries no scheme.
            InfoLine {
                objectName: "accountPlainHttp"
                width: column.width
                visible: form.plainHttp
                warning: true
                text: T.t("No https:// typed: this address will be used over plain http://, so your login travels unencrypted. Type https:// if your provider supports it.",
                          "https:// yazılmadı: bu adres şifresiz http:// üzerinden kullanılacak, giriş bilgileriniz şifrelenmeden gider. Sağlayıcınız destekliyorsa https:// yazın.")
            }
            InfoLine {
                objectName: "accountIsPlaylist"
                width: column.width
                visible: form.m3u && form.linkIsPlaylist
                text: T.t("This is a playlist link: it will be added as an M3U list.",
                          "Bu bir liste bağlantısı: M3U listesi olarak eklenecek.")
            }

            FormField {
                id: epgField
                objectName: "accountEpg"
                visible: form.m3u
                width: column.width
                label: T.t("TV guide link (XMLTV, optional)", "Yayın akışı bağlantısı (XMLTV, isteğe bağlı)")
                text: form.epg
                note: form.epgKeptNote ? T.t("Saved link (type a new one to change it)", "Kayıtlı bağlantı (değiştirmek için yenisini girin)")
                                       : T.t("Leave it empty to use the guide the list names, if it has one.",
                                             "Boş bırakırsanız listede belirtilen yayın akışı kullanılır (varsa).")
                onEdited: function(text) { form.epg = text }
                onFinished: nameField.takeFocus()
            }

            FormField {
                id: userField
                objectName: "accountUser"
                visible: !form.m3u
                width: column.width
                label: T.t("Username", "Kullanıcı adı")
                text: form.user
                error: form.userError
                onEdited: function(text) { form.user = text }
                onFinished: passField.takeFocus()
            }
            FormField {
                id: passField
                objectName: "accountPass"
                visible: !form.m3u
                width: column.width
                label: T.t("Password", "Şifre")
                text: form.pass
                secret: form.obscure
                error: form.passError
                note: form.passKeptNote ? T.t("Saved (type a new one to change it)", "Kayıtlı (değiştirmek için yenisini yazın)") : ""
                trailing: passEye
                onEdited: function(text) { form.pass = text }
                onFinished: nameField.takeFocus()
            }
            Component {
                id: passEye
                ToolButton {
                    objectName: "accountPassEye"
                    text: form.obscure ? "\u25C9" : "\u25CE"
                    activeFocusOnTab: false
                    ToolTip.text: form.obscure ? T.t("Show password", "Şifreyi göster") : T.t("Hide password", "Şifreyi gizle")
                    ToolTip.visible: hovered
                    Accessible.name: ToolTip.text
                    onClicked: form.toggleObscure()
                }
            }
            InfoLine {
                objectName: "accountFromLink"
                width: column.width
                visible: !form.m3u && form.fromLink
                text: T.t("Username and password were taken from the link.", "Kullanıcı adı ve şifre bağlantıdan alındı.")
            }

            FormField {
                id: nameField
                objectName: "accountName"
                width: column.width
                label: T.t("Name (optional)", "Ad (isteğe bağlı)")
                placeholder: T.t("e.g. Home", "örn. Ev")
                text: form.name
                note: T.t("Shown in the app. Leave empty to use the server name.",
                          "Uygulamada görünür. Boş bırakırsanız sunucu adı kullanılır.")
                onEdited: function(text) { form.name = text }
                onFinished: if (!form.busy) form.save()
            }

            Rectangle {
                objectName: "accountFormError"
                visible: form.error.length > 0
                width: column.width
                height: errorText.implicitHeight + 24
                radius: 10
                color: Qt.rgba(Theme.c.danger.r, Theme.c.danger.g, Theme.c.danger.b, 0.12)
                border.color: Theme.c.danger
                border.width: 1
                Accessible.role: Accessible.AlertMessage
                Accessible.name: form.error
                Label {
                    id: errorText
                    anchors.fill: parent
                    anchors.margins: 12
                    text: "\u26A0  " + form.error
                    wrapMode: Text.Wrap
                    color: Theme.c.text
                }
            }

            Button {
                objectName: "accountSave"
                width: column.width
                highlighted: true
                enabled: !form.busy
                text: form.busy ? T.t("Connecting…", "Bağlanıyor…") : T.t("Connect and save", "Bağlan ve kaydet")
                onClicked: form.save()
                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    width: 20
                    height: 20
                    running: form.busy
                    visible: form.busy
                }
            }

            Button {
                objectName: "accountFormReceive"
                visible: !form.editing
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                enabled: !form.busy
                text: "\u25A3  " + T.t("Accounts on another device? Get them from there", "Hesaplarınız başka bir cihazda mı? Oradan alın")
                onClicked: Transfer.openReceiveFromPhone(screen)
            }
        }
    }
}
