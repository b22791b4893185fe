import QtQuick
import Vexo
import Vexo.Nav

// Adding or editing an IPTV account with the remote: one scrolling column of fields; the link
// field has the first focus, each submit moves to the next field, Up from the link reaches the
// type chips and Down from the name reaches Save. Back while the account is checked stops the
// check and keeps the form.
FocusScope {
    id: page
    objectName: "tvSetupScreen"
    // The profile to edit; none adds an account.
    property var profile: undefined
    readonly property alias model: form
    // The route arrives after creation; Cancel shows when the stack can go back from it.
    property var route: null
    readonly property bool canLeave: route !== null && !route.first
    Component.onCompleted: TvFrame.after(page, () => { page.route = Nav.routeOf(page) })

    TvSetupScreenModel {
        id: form
        view: page
        profile: page.profile
        onFocusRequested: (node) => page.focusNode(node)
    }

    function nodeOf(name) {
        switch (name) {
        case "setup.url": return urlField.tile
        case "setup.epg": return epgField.tile
        case "setup.user": return userField.tile
        case "setup.pass": return passField.tile
        case "setup.name": return nameField.tile
        case "setup.save": return saveButton
        }
        return null
    }
    function focusNode(name) {
        const node = nodeOf(name)
        if (node)
            TvFrame.after(page, () => { if (node.visible) TvFocusEngine.focusItem(node) })
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.topMargin: TvSafeArea.tvSafe.top
        anchors.bottomMargin: TvSafeArea.tvSafe.bottom
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        interactive: false

        Column {
            id: column
            width: Math.min(TvScale.px(720), scroller.width - TvSafeArea.tvSafe.left - TvSafeArea.tvSafe.right)
            x: (scroller.width - width) / 2
            spacing: TvScale.px(18)

            Row {
                spacing: TvScale.px(16)
                AppLogo {
                    anchors.verticalCenter: parent.verticalCenter
                    size: TvScale.px(48)
                }
                TvText {
                    objectName: "tvSetupTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    tvStyle: "tvTitle"
                    text: form.editing ? T.t("Edit IPTV Account", "IPTV Hesabını Düzenle")
                                       : T.t("Add IPTV Account", "IPTV Hesabı Ekle")
                }
            }
            TvText {
                objectName: "tvSetupIntro"
                width: column.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: form.m3u ? T.t("Enter the M3U link your provider sent you. Press OK on a field to type.",
                                     "Sağlayıcınızın gönderdiği M3U bağlantısını girin. Yazmak için bir alanda OK'e basın.")
                               : T.t("Enter the details your IPTV provider sent you. Press OK on a field to type.",
                                     "IPTV sağlayıcınızın gönderdiği bilgileri girin. Yazmak için bir alanda OK'e basın.")
            }
            Row {
                id: kinds
                spacing: TvScale.px(12)
                TvFocus.group: true
                Accessible.name: T.t("Account type", "Hesap türü")
                TvChip {
                    id: xtreamChip
                    objectName: "tvAccountKind-xtream"
                    text: "Xtream Codes"
                    selected: !form.m3u
                    onSelect: form.pickKind(false)
                }
                TvChip {
                    id: m3uChip
                    objectName: "tvAccountKind-m3u"
                    text: T.t("M3U link", "M3U bağlantısı")
                    selected: form.m3u
                    onSelect: form.pickKind(true)
                }
            }
            TvTextField {
                id: urlField
                objectName: "setup.url"
                fieldWidth: TvScale.px(640)
                autofocus: true
                inputMethodHints: Qt.ImhUrlCharactersOnly
                label: form.m3u ? T.t("Playlist link (M3U / M3U8)", "Liste bağlantısı (M3U / M3U8)")
                                : T.t("Server URL", "Sunucu URL")
                hint: !form.m3u ? form.serverExample
                      : form.linkKept ? T.t("Saved link (type a new one to change it)", "Kayıtlı bağlantı (değiştirmek için yenisini girin)")
                      : form.playlistExample
                error: form.linkError
                text: form.url
                onTextChanged: form.url = text
                onSubmitted: form.submitUrl()
                // Up from the link reaches the chip of the chosen type.
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Up && !urlField.editing && !event.isAutoRepeat) {
                        TvFocusEngine.focusItem(form.m3u ? m3uChip : xtreamChip)
                        event.accepted = true
                    }
                }
            }
            TvButton {
                objectName: "tvSetupShowLink"
                visible: form.m3u && form.linkKept
                icon: "\u25C9"
                text: T.t("Show link", "Bağlantıyı göster")
                onSelect: form.showLink()
            }
            TvTextField {
                id: epgField
                objectName: "setup.epg"
                visible: form.m3u
                fieldWidth: TvScale.px(640)
                inputMethodHints: Qt.ImhUrlCharactersOnly
                label: T.t("TV guide link (XMLTV, optional)", "Yayın akışı bağlantısı (XMLTV, isteğe bağlı)")
                hint: form.epgKept && form.epg.trim() === ""
                      ? T.t("Saved link (type a new one to change it)", "Kayıtlı bağlantı (değiştirmek için yenisini girin)")
                      : T.t("Leave it empty to use the guide the list names, if it has one.",
                            "Boş bırakırsanız listede belirtilen yayın akışı kullanılır (varsa).")
                text: form.epg
                onTextChanged: form.epg = text
                onSubmitted: page.focusNode("setup.name")
            }
            TvTextField {
                id: userField
                objectName: "setup.user"
                visible: !form.m3u
                fieldWidth: TvScale.px(640)
                label: T.t("Username", "Kullanıcı adı")
                error: form.userError
                text: form.user
                onTextChanged: form.user = text
                onSubmitted: page.focusNode("setup.pass")
            }
            TvTextField {
                id: passField
                objectName: "setup.pass"
                visible: !form.m3u
                fieldWidth: TvScale.px(640)
                obscure: !form.showPass
                label: T.t("Password", "Şifre")
                hint: form.passKept ? T.t("Saved (type a new one to change it)", "Kayıtlı (değiştirmek için yenisini yazın)") : ""
                error: form.passError
                text: form.pass
                onTextChanged: form.pass = text
                onSubmitted: page.focusNode("setup.name")
            }
            TvButton {
                objectName: "tvSetupShowPass"
                visible: !form.m3u
                selected: form.showPass
                icon: form.showPass ? "\u2298" : "\u25C9"
                text: form.showPass ? T.t("Hide password", "Şifreyi gizle") : T.t("Show password", "Şifreyi göster")
                onSelect: form.toggleShowPass()
            }
            TvTextField {
                id: nameField
                objectName: "setup.name"
                fieldWidth: TvScale.px(640)
                label: T.t("Name", "İsim")
                hint: T.t("Optional: the server name is used if empty", "İsteğe bağlı: boş bırakılırsa sunucu adı kullanılır")
                text: form.name
                onTextChanged: form.name = text
                onSubmitted: page.focusNode("setup.save")
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Down && !nameField.editing && !event.isAutoRepeat) {
                        TvFocusEngine.focusItem(saveButton)
                        event.accepted = true
                    }
                }
            }
            Row {
                objectName: "tvSetupConnectError"
                visible: form.connectError !== ""
                width: column.width
                spacing: TvScale.px(10)
                Accessible.role: Accessible.AlertMessage
                Accessible.name: connectText.text
                Text {
                    text: "\u26A0"
                    color: Theme.c.danger
                    font.pixelSize: TvScale.px(22)
                    Accessible.ignored: true
                }
                TvText {
                    id: connectText
                    objectName: "tvSetupConnectErrorText"
                    width: column.width - TvScale.px(40)
                    tvStyle: "tvLabel"
                    color: Theme.c.danger
                    wrapMode: Text.Wrap
                    text: T.t("Couldn't connect: ", "Bağlanılamadı: ") + form.connectError
                    Accessible.ignored: true
                }
            }
            Row {
                spacing: TvScale.px(16)
                TvFocus.group: true
                TvButton {
                    id: saveButton
                    objectName: "setup.save"
                    primary: true
                    busy: form.checking
                    icon: "\u2192"
                    text: T.t("Save", "Kaydet")
                    onSelect: form.save()
                }
                TvButton {
                    objectName: "tvSetupCancel"
                    visible: page.canLeave
                    icon: "\u2715"
                    text: T.t("Cancel", "Vazgeç")
                    onSelect: {
                        if (form.checking)
                            form.abandonCheck(true)
                        else
                            Nav.of(page).maybePopRoute(Nav.routeOf(page))
                    }
                }
                TvButton {
                    objectName: "tvSetupWithPhone"
                    visible: !form.editing && !form.checking
                    icon: "\u25A3"
                    text: T.t("Set up with your phone", "Telefonla kur")
                    onSelect: form.setupWithPhone()
                }
            }
            TvText {
                objectName: "tvSetupChecking"
                visible: form.checking
                tvStyle: "tvMuted"
                text: T.t("Checking the account…", "Hesap kontrol ediliyor…")
            }
            Item { width: 1; height: TvScale.px(24) }
        }
    }
}
