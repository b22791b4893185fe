import QtQuick
import Vexo
import Vexo.Nav

// The outside login of a home server: the address (changeable), user name and password, tested
// before the page answers. Every failure keeps what was typed.
FocusScope {
    id: page
    objectName: "tvOutsideSignInScreen"
    property var backend: null
    property string address: ""
    property string username: ""
    readonly property alias model: form

    TvOutsideSignInScreenModel {
        id: form
        view: page
        backend: page.backend
        onFocusRequested: (node) => page.focusNode(node)
    }
    Component.onCompleted: {
        form.address = page.address
        form.user = page.username
        page.focusNode("remote.user")
    }

    function nodeOf(name) {
        switch (name) {
        case "remote.address": return addressField.tile
        case "remote.user": return userField.tile
        case "remote.pass": return passField.tile
        case "remote.connect": return connectButton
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
            width: Math.min(TvScale.px(820), scroller.width - TvSafeArea.tvSafe.left - TvSafeArea.tvSafe.right)
            x: (scroller.width - width) / 2
            spacing: TvScale.px(18)
            TvFocus.group: true

            TvText {
                objectName: "tvRemoteSignInTitle"
                tvStyle: "tvTitle"
                text: T.t("Sign In for Outside Access", "Dışarıdan Erişim İçin Giriş")
            }
            TvText {
                width: column.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: T.t("Enter this server's WebDAV user name and password. On a Keenetic, that is a router user allowed to use the disk.",
                          "Bu sunucunun WebDAV kullanıcı adını ve şifresini girin. Keenetic'te bu, diski kullanma izni olan bir router kullanıcısıdır.")
            }
            Row {
                visible: !form.editingAddress
                spacing: TvScale.px(14)
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2641"
                    color: Theme.c.textSecondary
                    font.pixelSize: TvScale.px(26)
                    Accessible.ignored: true
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    TvText {
                        tvStyle: "tvCaption"
                        text: T.t("Outside address", "Dış adres")
                    }
                    TvText {
                        objectName: "tvRemoteAddressText"
                        tvStyle: "tvLabel"
                        text: form.displayAddress
                    }
                }
                TvButton {
                    objectName: "tvRemoteChangeAddress"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "\u270E"
                    text: T.t("Change address", "Adresi değiştir")
                    onSelect: form.changeAddress()
                }
            }
            TvTextField {
                id: addressField
                objectName: "remote.address"
                visible: form.editingAddress
                fieldWidth: column.width
                inputMethodHints: Qt.ImhUrlCharactersOnly
                label: T.t("Outside address", "Dış adres")
                text: form.address
                onTextChanged: form.address = text
                onSubmitted: page.focusNode("remote.user")
            }
            Row {
                spacing: TvScale.px(16)
                TvTextField {
                    id: userField
                    objectName: "remote.user"
                    fieldWidth: (column.width - TvScale.px(16)) / 2
                    label: T.t("Username", "Kullanıcı adı")
                    text: form.user
                    onTextChanged: form.user = text
                    onSubmitted: page.focusNode("remote.pass")
                }
                TvTextField {
                    id: passField
                    objectName: "remote.pass"
                    fieldWidth: (column.width - TvScale.px(16)) / 2
                    obscure: true
                    label: T.t("Password", "Şifre")
                    text: form.pass
                    onTextChanged: form.pass = text
                    onSubmitted: page.focusNode("remote.connect")
                }
            }
            TvText {
                objectName: "tvRemoteSignInError"
                visible: form.error !== ""
                width: column.width
                tvStyle: "tvLabel"
                color: Theme.c.danger
                wrapMode: Text.Wrap
                text: form.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Row {
                spacing: TvScale.px(16)
                TvButton {
                    id: connectButton
                    objectName: "remote.connect"
                    primary: true
                    busy: form.busy
                    icon: "\u2192"
                    text: T.t("Connect and save", "Bağlan ve kaydet")
                    onSelect: form.connect()
                }
                TvButton {
                    objectName: "tvRemoteCancel"
                    icon: "\u2715"
                    text: T.t("Cancel", "Vazgeç")
                    onSelect: Nav.of(page).maybePopRoute(Nav.routeOf(page))
                }
            }
            Item { width: 1; height: TvScale.px(24) }
        }
    }
}
