import QtQuick
import Vexo
import Vexo.Nav

// Typing a home media server, or changing a saved one: the kind pills, the fields of that kind in
// pairs, the field and save errors, Save and Cancel, and for a saved server "Outside access".
// Down in the last row of fields goes straight to Save.
FocusScope {
    id: page
    objectName: "tvServerAddScreen"
    property var backend: null
    property var connection: undefined
    readonly property alias model: form

    TvServerAddScreenModel {
        id: form
        view: page
        backend: page.backend
        connection: page.connection
        onFocusRequested: (node) => page.focusNode(node)
    }

    function nodeOf(name) {
        switch (name) {
        case "server-name": return nameField.tile
        case "server-host": return hostField.tile
        case "server-port": return portField.tile
        case "server-share": return shareField.tile
        case "server-user": return userField.tile
        case "server-pass": return passField.tile
        case "server-save": return saveButton
        }
        return null
    }
    function focusNode(name) {
        const node = nodeOf(name)
        if (node)
            TvFrame.after(page, () => { if (node.visible) TvFocusEngine.focusItem(node) })
    }
    // Down in the last row of fields goes to Save; every other key moves on as usual.
    function bottomRowKey(field, name, event) {
        if (event.key === Qt.Key_Down && !field.editing && !event.isAutoRepeat && form.inBottomRow(name)) {
            TvFocusEngine.focusItem(saveButton)
            event.accepted = true
        }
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
            readonly property real half: (width - TvScale.px(16)) / 2
            width: Math.min(TvScale.px(860), scroller.width - 2 * TvScale.px(96))
            x: (scroller.width - width) / 2
            spacing: TvScale.px(16)

            TvText {
                objectName: "tvServerFormTitle"
                tvStyle: "tvTitle"
                text: form.editing ? T.t("Edit Server", "Sunucuyu Düzenle") : T.t("Add Server", "Sunucu Ekle")
            }
            TvText {
                width: column.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: T.t("This TV plays DLNA servers and SMB, FTP and WebDAV shares; for a password-protected one, its user name and password are all it needs.",
                          "Bu TV DLNA sunucularını ve SMB, FTP, WebDAV paylaşımlarını oynatır; şifreli olanlar için kullanıcı adı ve şifre yeter.")
            }
            Row {
                objectName: "tvServerKinds"
                spacing: TvScale.px(12)
                TvFocus.group: true
                Accessible.role: Accessible.Grouping
                Accessible.name: T.t("Server type", "Sunucu türü")
                Repeater {
                    model: [{ id: "dlna", label: "DLNA" }, { id: "webdav", label: "WebDAV" },
                            { id: "ftp", label: "FTP" }, { id: "smb", label: "SMB" }]
                    TvChip {
                        objectName: "tvServerKind-" + modelData.id
                        text: (form.kind === modelData.id ? "\u2713 " : "") + modelData.label
                        selected: form.kind === modelData.id
                        autofocus: form.kind === modelData.id
                        Accessible.role: Accessible.RadioButton
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Accessible.name: modelData.label
                        onSelect: form.pickKind(modelData.id)
                    }
                }
            }
            Row {
                objectName: "pair-name"
                spacing: TvScale.px(16)
                TvTextField {
                    id: nameField
                    objectName: "server-name"
                    fieldWidth: column.half
                    label: T.t("Name", "Ad")
                    text: form.name
                    onTextChanged: form.name = text
                    onSubmitted: page.focusNode(form.next("server-name"))
                }
                TvTextField {
                    id: hostField
                    objectName: "server-host"
                    fieldWidth: column.half
                    inputMethodHints: Qt.ImhUrlCharactersOnly
                    label: T.t("Host / IP", "Ana bilgisayar / IP")
                    error: form.hostError
                    text: form.host
                    onTextChanged: form.host = text
                    onSubmitted: page.focusNode(form.next("server-host"))
                }
            }
            Row {
                objectName: "pair-port"
                spacing: TvScale.px(16)
                TvTextField {
                    id: portField
                    objectName: "server-port"
                    fieldWidth: column.half
                    inputMethodHints: Qt.ImhDigitsOnly
                    label: T.t("Port", "Bağlantı noktası")
                    error: form.portError
                    text: form.port
                    onTextChanged: form.port = text
                    onSubmitted: page.focusNode(form.next("server-port"))
                    Keys.onPressed: (event) => page.bottomRowKey(portField, "server-port", event)
                }
                TvTextField {
                    id: shareField
                    objectName: "server-share"
                    visible: form.isSmb
                    fieldWidth: column.half
                    label: T.t("Share", "Paylaşım")
                    text: form.share
                    onTextChanged: form.share = text
                    onSubmitted: page.focusNode(form.next("server-share"))
                }
            }
            Row {
                objectName: "pair-auth"
                visible: form.needsAuth
                spacing: TvScale.px(16)
                TvTextField {
                    id: userField
                    objectName: "server-user"
                    fieldWidth: column.half
                    label: T.t("Username", "Kullanıcı adı")
                    text: form.user
                    onTextChanged: form.user = text
                    onSubmitted: page.focusNode(form.next("server-user"))
                    Keys.onPressed: (event) => page.bottomRowKey(userField, "server-user", event)
                }
                TvTextField {
                    id: passField
                    objectName: "server-pass"
                    fieldWidth: column.half
                    obscure: true
                    label: T.t("Password", "Şifre")
                    hint: form.passHint ? T.t("Leave empty to keep the saved password", "Kayıtlı şifreyi korumak için boş bırakın") : ""
                    text: form.pass
                    onTextChanged: form.pass = text
                    onSubmitted: page.focusNode(form.next("server-pass"))
                    Keys.onPressed: (event) => page.bottomRowKey(passField, "server-pass", event)
                }
            }
            TvText {
                objectName: "tvServerFormError"
                visible: form.error !== ""
                width: column.width
                tvStyle: "tvLabel"
                color: Theme.c.danger
                wrapMode: Text.Wrap
                text: form.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            TvText {
                objectName: "tvServerFormInfo"
                visible: form.info !== ""
                width: column.width
                tvStyle: "tvLabel"
                wrapMode: Text.Wrap
                text: form.info
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Row {
                objectName: "buttons"
                spacing: TvScale.px(16)
                TvFocus.group: true
                TvButton {
                    id: saveButton
                    objectName: "server-save"
                    primary: true
                    busy: form.saving
                    icon: "\u2713"
                    text: T.t("Save", "Kaydet")
                    onSelect: form.save()
                }
                TvButton {
                    objectName: "tvServerFormCancel"
                    icon: "\u2715"
                    text: T.t("Cancel", "Vazgeç")
                    onSelect: Nav.of(page).maybePopRoute(Nav.routeOf(page))
                }
                TvButton {
                    objectName: "tvServerFormOutside"
                    visible: form.editing
                    icon: "\u2641"
                    text: T.t("Outside access", "Dışarıdan erişim")
                    onSelect: if (!form.saving) form.outside()
                }
            }
            Item { width: 1; height: TvScale.px(24) }
        }
    }
}
