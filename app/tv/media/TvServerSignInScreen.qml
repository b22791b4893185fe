import QtQuick
import Vexo
import Vexo.Nav

// Signing in to a server the scan found: a user name and a password; the failure says what went
// wrong, and an SMB server with several shares offers them as buttons.
FocusScope {
    id: page
    objectName: "tvServerSignInScreen"
    property var backend: null
    property var server: undefined
    readonly property alias model: form

    TvServerSignInScreenModel {
        id: form
        view: page
        backend: page.backend
        server: page.server
        onFocusRequested: (node) => page.focusNode(node)
    }
    Component.onCompleted: page.focusNode("signin-user")

    function nodeOf(name) {
        switch (name) {
        case "signin-user": return userField.tile
        case "signin-pass": return passField.tile
        case "signin-save": return saveButton
        case "signin-share": return shareButtons.count > 0 ? shareButtons.itemAt(0) : null
        }
        return null
    }
    function focusNode(name) {
        TvFrame.after(page, () => {
            const node = page.nodeOf(name)
            if (node && node.visible)
                TvFocusEngine.focusItem(node)
        })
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
            width: Math.min(TvScale.px(860), scroller.width - 2 * TvScale.px(96))
            x: (scroller.width - width) / 2
            spacing: TvScale.px(16)
            TvFocus.group: true

            TvText {
                objectName: "tvSignInTitle"
                width: column.width
                tvStyle: "tvTitle"
                elide: Text.ElideRight
                text: form.title
            }
            TvText {
                objectName: "tvSignInCaption"
                tvStyle: "tvCaption"
                text: form.caption
            }
            TvText {
                width: column.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: T.t("Enter the user name and password of this device; the app finds the folder, share and port itself.",
                          "Bu cihazın kullanıcı adını ve şifresini girin; klasörü, paylaşımı ve portu uygulama kendisi bulur.")
            }
            Row {
                spacing: TvScale.px(16)
                TvTextField {
                    id: userField
                    objectName: "signin-user"
                    fieldWidth: (column.width - TvScale.px(16)) / 2
                    label: T.t("Username", "Kullanıcı adı")
                    text: form.user
                    onTextChanged: form.user = text
                    onSubmitted: page.focusNode("signin-pass")
                }
                TvTextField {
                    id: passField
                    objectName: "signin-pass"
                    fieldWidth: (column.width - TvScale.px(16)) / 2
                    obscure: true
                    label: T.t("Password", "Şifre")
                    text: form.pass
                    onTextChanged: form.pass = text
                    onSubmitted: page.focusNode("signin-save")
                }
            }
            TvText {
                objectName: "tvSignInError"
                visible: form.message !== ""
                width: column.width
                tvStyle: "tvLabel"
                color: form.shares.length > 0 ? Theme.c.text : Theme.c.danger
                wrapMode: Text.Wrap
                text: form.message
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Flow {
                width: column.width
                spacing: TvScale.px(12)
                visible: form.shares.length > 0
                Repeater {
                    id: shareButtons
                    model: form.shares
                    TvButton {
                        objectName: "tvSignInShare-" + modelData
                        icon: "\u25A4"
                        text: modelData
                        onSelect: form.signIn(modelData)
                    }
                }
            }
            Row {
                spacing: TvScale.px(16)
                TvButton {
                    id: saveButton
                    objectName: "signin-save"
                    primary: true
                    busy: form.busy
                    icon: "\u2192"
                    text: T.t("Sign in and add", "Giriş yap ve ekle")
                    onSelect: form.signIn("")
                }
                TvButton {
                    objectName: "tvSignInCancel"
                    icon: "\u2715"
                    text: T.t("Cancel", "Vazgeç")
                    onSelect: Nav.of(page).maybePopRoute(Nav.routeOf(page))
                }
            }
            Item { width: 1; height: TvScale.px(24) }
        }
    }
}
