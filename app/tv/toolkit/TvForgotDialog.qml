import QtQuick
import Vexo
import Vexo.Nav

// The forgotten-PIN dialogs. "field": the password or M3U link of an account removes the PIN;
// "reset": no account is saved, so the PIN can go (Cancel first); "explain": no saved account has
// a password or link (OK only). Closes with true when the PIN went, false or nothing otherwise.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvForgotDialog"
    property string mode: "field"
    property string title: ""
    property string message: ""
    property bool acceptsLink: false
    property bool switchObscure: false
    property bool working: false
    property string error: ""
    // Whether the typed text holds "://": a link shows, a password is hidden.
    readonly property bool linkTyped: field.text.indexOf("://") >= 0
    readonly property bool obscured: !acceptsLink || (switchObscure && !linkTyped)

    implicitWidth: TvScale.px(620)
    implicitHeight: panel.implicitHeight
    width: implicitWidth
    height: implicitHeight

    function close(value, answered) {
        var route = Nav.routeOf(dialog)
        var nav = Nav.of(dialog)
        if (route && nav)
            nav.maybePopRoute(route, value, answered)
    }
    function submit() {
        if (dialog.working)
            return
        dialog.working = true
        TvAdultPin.recover(dialog, field.text, dialog.acceptsLink)
    }
    // The lock's answer to Remove PIN.
    function recovered(ok, message) {
        if (ok) {
            dialog.close(true, true)
            return
        }
        dialog.working = false
        dialog.error = message
    }

    Rectangle {
        id: panel
        anchors.fill: parent
        implicitHeight: column.implicitHeight + 2 * TvScale.px(28)
        radius: TvScale.px(18)
        color: Theme.c.surfaceHigh
        TvSurface.color: color

        Column {
            id: column
            x: TvScale.px(28)
            y: TvScale.px(28)
            width: parent.width - 2 * TvScale.px(28)
            spacing: TvScale.px(16)

            TvText {
                width: parent.width
                tvStyle: "tvTitleSm"
                wrapMode: Text.Wrap
                text: dialog.title
            }
            TvText {
                objectName: "tvForgotMessage"
                width: parent.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: dialog.message
            }
            TvTextField {
                id: field
                objectName: "tvForgotField"
                visible: dialog.mode === "field"
                fieldWidth: parent.width
                autofocus: dialog.mode === "field"
                label: dialog.acceptsLink ? T.t("Password or M3U link", "Şifre ya da M3U bağlantısı")
                                          : T.t("IPTV account password", "IPTV hesabının şifresi")
                obscure: dialog.obscured
                inputMethodHints: dialog.acceptsLink ? Qt.ImhUrlCharactersOnly : Qt.ImhNone
                error: dialog.error
                onSubmitted: sendButton.forceActiveFocus()
            }
            Row {
                spacing: TvScale.px(14)
                TvFocus.group: true
                TvButton {
                    objectName: "tvForgotCancel"
                    visible: dialog.mode !== "explain"
                    autofocus: dialog.mode === "reset"
                    text: T.t("Cancel", "Vazgeç")
                    onSelect: dialog.close(false, true)
                }
                TvButton {
                    id: sendButton
                    objectName: "tvForgotSend"
                    visible: dialog.mode === "field"
                    primary: true
                    busy: dialog.working
                    text: T.t("Remove PIN", "PIN'i Kaldır")
                    onSelect: dialog.submit()
                }
                TvButton {
                    objectName: "tvForgotReset"
                    visible: dialog.mode === "reset"
                    primary: true
                    text: T.t("Remove PIN", "PIN'i Kaldır")
                    onSelect: dialog.close(true, true)
                }
                TvButton {
                    objectName: "tvForgotOk"
                    visible: dialog.mode === "explain"
                    autofocus: dialog.mode === "explain"
                    primary: true
                    text: T.t("OK", "Tamam")
                    onSelect: dialog.close(undefined, false)
                }
            }
        }
    }
}
