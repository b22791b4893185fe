import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Nav
import Vexo.Transfer

// "Send to TV": the code of a waiting receiver, the choice of what to send, and the delivery.
// Rules, texts and the mailbox live in the model; this page lays one step out at a time.
FocusScope {
    id: screen
    objectName: "sendToTvScreen"
    // A receiver known from outside: [sid, public key]; none for the code step.
    property var target: null
    readonly property alias model: tx
    readonly property string step: tx.step

    SendToTvModel {
        id: tx
        view: screen
        onCodeFocusRequested: screen.focusCode()
        onCodeFocusDropped: screen.forceActiveFocus()
    }
    Component.onCompleted: tx.openWith(screen.target)
    Component.onDestruction: tx.close()

    function focusCode() {
        const field = shown.item ? shown.item.codeField : null
        if (field)
            field.forceActiveFocus()
    }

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
            objectName: "sendBack"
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
            text: T.t("Send to TV", "TV'ye aktar")
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.c.text
            Accessible.role: Accessible.Heading
        }
    }

    Flickable {
        id: flick
        objectName: "sendScroll"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: Math.max(height, content.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Item {
            id: content
            width: Math.min(640, flick.width - 48)
            height: shown.item ? shown.item.implicitHeight : 0
            x: (flick.width - width) / 2
            y: 24

            Loader {
                id: shown
                width: parent.width
                sourceComponent: tx.step === "connect" ? connectView
                               : tx.step === "form" ? formView
                               : tx.step === "received" ? receivedView
                               : tx.step === "failed" ? failedView
                               : spinnerView
            }
        }
    }

    Component {
        id: connectView
        Column {
            property alias codeField: codeField
            spacing: 16
            Row {
                width: parent.width
                spacing: 14
                Label {
                    id: qrGlyph
                    text: "\u25A3"
                    font.pixelSize: 40
                    color: Theme.c.accent
                    Accessible.ignored: true
                }
                Label {
                    width: parent.width - qrGlyph.width - 14
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.Wrap
                    color: Theme.c.text
                    font.pixelSize: 15
                    text: T.t("On the TV, open “Set up with your phone” (on a computer or tablet, “Get from another device”), then scan the QR code it shows.",
                              "TV'de “Telefonla kur”u (bilgisayar ya da tablette “Başka bir cihazdan al”ı) açın, sonra ekrandaki QR kodu okutun.")
                }
            }
            Label {
                width: parent.width
                wrapMode: Text.Wrap
                text: T.t("Or type the code shown under the QR code", "Ya da QR kodun altındaki kodu yazın")
                color: Theme.c.text
                font.pixelSize: 17
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            Row {
                width: parent.width
                spacing: 12
                Column {
                    width: parent.width - go.width - 12
                    spacing: 4
                    Label {
                        text: T.t("Code", "Kod")
                        color: Theme.c.textSecondary
                        font.pixelSize: 13
                    }
                    TextField {
                        id: codeField
                        objectName: "handoffCode"
                        width: parent.width
                        leftPadding: 40
                        placeholderText: "XXXX-XXXX"
                        text: tx.code
                        font.pixelSize: 22
                        font.weight: Font.Bold
                        font.letterSpacing: 3
                        inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                        Accessible.name: T.t("Code", "Kod")
                        Component.onCompleted: forceActiveFocus()
                        onTextEdited: {
                            tx.editCode(text)
                            if (text !== tx.code)
                                text = tx.code
                            cursorPosition = text.length
                        }
                        onAccepted: tx.submitCode()
                        Label {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: "#"
                            font.pixelSize: 18
                            color: Theme.c.textSecondary
                            Accessible.ignored: true
                        }
                    }
                    Label {
                        objectName: "handoffCodeError"
                        visible: tx.errorText !== ""
                        width: parent.width
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        text: tx.errorText
                        color: Theme.c.danger
                        font.pixelSize: 13
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
                    }
                }
                Button {
                    id: go
                    objectName: "handoffCodeGo"
                    y: 20
                    highlighted: true
                    text: T.t("Continue", "Devam")
                    onClicked: tx.submitCode()
                }
            }
        }
    }

    Component {
        id: spinnerView
        Column {
            objectName: "sendBusy"
            readonly property string text: tx.step === "sending" ? T.t("Sending…", "Gönderiliyor…")
                                         : tx.step === "sent" ? (tx.toTv ? T.t("Sent. Accept it on the TV with the remote.", "Gönderildi. TV'de kumandayla kabul edin.")
                                                                        : T.t("Sent. Accept it on the other device.", "Gönderildi. Diğer cihazda kabul edin."))
                                         : ""
            spacing: 16
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            Item { width: 1; height: 40 }
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: true
            }
            Label {
                objectName: "sendBusyText"
                visible: parent.text !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: parent.text
                color: Theme.c.text
                font.pixelSize: 16
            }
            SecurityCodeTile {
                objectName: "handoffDeliveryCode"
                visible: tx.deliveryCode !== ""
                width: parent.width
                title: tx.securityTitle
                code: tx.deliveryCode
                hint: tx.deliveryCodeHint
            }
        }
    }

    Component {
        id: receivedView
        Column {
            objectName: "handoffReceived"
            spacing: 16
            Accessible.role: Accessible.AlertMessage
            Accessible.name: receivedText.text
            Item { width: 1; height: 24 }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\u2714"
                font.pixelSize: 64
                color: Theme.c.success
                Accessible.ignored: true
            }
            Label {
                id: receivedText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: tx.toTv ? T.t("Received on the TV ✓", "TV'de alındı ✓") : T.t("Received on the other device ✓", "Diğer cihazda alındı ✓")
                color: Theme.c.text
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Button {
                objectName: "handoffDone"
                anchors.horizontalCenter: parent.horizontalCenter
                highlighted: true
                text: T.t("OK", "Tamam")
                onClicked: Nav.of(screen) && Nav.of(screen).maybePop()
            }
        }
    }

    Component {
        id: failedView
        Column {
            objectName: "handoffError"
            spacing: 14
            Accessible.role: Accessible.AlertMessage
            Accessible.name: failedText.text
            Item { width: 1; height: 24 }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\u26A0"
                font.pixelSize: 48
                color: Theme.c.danger
                Accessible.ignored: true
            }
            Label {
                id: failedText
                objectName: "handoffErrorText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: tx.errorText !== "" ? tx.errorText : T.t("Something went wrong on the server. Try again.", "Sunucuda bir sorun oluştu. Yeniden deneyin.")
                color: Theme.c.text
                font.pixelSize: 16
            }
            Button {
                objectName: "handoffRetry"
                visible: tx.offersRetry
                anchors.horizontalCenter: parent.horizontalCenter
                highlighted: true
                text: T.t("Try again", "Tekrar dene")
                onClicked: tx.tryAgain()
            }
            Button {
                objectName: "handoffEdit"
                visible: tx.offersEdit
                anchors.horizontalCenter: parent.horizontalCenter
                text: T.t("Change what to send", "Gönderilecekleri değiştir")
                onClicked: tx.changeWhatToSend()
            }
            Button {
                objectName: "handoffAgain"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: "\u25A3  " + T.t("Or type the code shown under the QR code", "Ya da QR kodun altındaki kodu yazın")
                onClicked: tx.again()
            }
        }
    }

    Component {
        id: formView
        Column {
            spacing: 10
            Row {
                objectName: "handoffTarget"
                spacing: 12
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: ({ "phone": "\u260E", "tv": "\u25A6", "computer": "\u25A1" })[tx.targetIcon] || "\u25CE"
                    font.pixelSize: 26
                    color: Theme.c.accent
                    Accessible.ignored: true
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: tx.targetLine
                    color: Theme.c.text
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
            }
            SecurityCodeTile {
                objectName: "handoffSecurity"
                visible: tx.keyCode !== ""
                width: parent.width
                title: tx.securityTitle
                code: tx.keyCode
                hint: tx.keyCodeHint
            }
            Label {
                objectName: "handoffKeyFromLink"
                visible: tx.keyFromLink
                width: parent.width
                wrapMode: Text.Wrap
                text: tx.keyFromLinkNote
                color: Theme.c.textSecondary
                font.pixelSize: 14
            }
            Item { width: 1; height: 6 }
            Label {
                text: T.t("IPTV Accounts", "IPTV Hesapları")
                color: Theme.c.textSecondary
                font.pixelSize: 13
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            Label {
                visible: tx.accounts.length === 0
                width: parent.width
                wrapMode: Text.Wrap
                text: T.t("There's no IPTV account on this device to send.", "Bu cihazda gönderilecek IPTV hesabı yok.")
                color: Theme.c.textSecondary
                font.pixelSize: 14
            }
            Repeater {
                model: tx.accounts
                delegate: CheckBox {
                    objectName: "handoffAccount-" + modelData.id
                    width: parent.width
                    checked: modelData.ticked
                    text: modelData.title
                    onToggled: tx.toggleAccount(modelData.id)
                    Accessible.description: modelData.subtitle
                    contentItem: Column {
                        leftPadding: 34
                        Label {
                            text: modelData.title
                            color: Theme.c.text
                            font.pixelSize: 15
                        }
                        Label {
                            text: modelData.subtitle
                            color: Theme.c.textSecondary
                            font.pixelSize: 12
                        }
                    }
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.c.divider
            }
            SendSwitchRow {
                objectName: "handoffSettings"
                width: parent.width
                title: T.t("Settings", "Ayarlar")
                subtitle: T.t("Theme, subtitles, languages, list order and the like", "Tema, altyazı, dil, liste sıralaması gibi ayarlar")
                checked: tx.sendSettings
                onToggled: (on) => { tx.sendSettings = on }
            }
            SendSwitchRow {
                objectName: "handoffPin"
                visible: tx.hasPin
                width: parent.width
                title: T.t("Adult content PIN", "Yetişkin içerik PIN'i")
                subtitle: T.t("The device gets the same PIN if it has none", "Cihazda PIN yoksa aynı PIN konur")
                checked: tx.sendPin
                onToggled: (on) => tx.setPin(on)
            }
            SendSwitchRow {
                objectName: "handoffServers"
                visible: tx.hasServers
                width: parent.width
                title: T.t("Home Media servers", "Ev Ağı sunucuları")
                subtitle: T.t("With their passwords; they only work on the same network", "Şifreleriyle birlikte; yalnızca aynı ağda çalışırlar")
                checked: tx.sendServers
                onToggled: (on) => { tx.sendServers = on }
            }
            Item { width: 1; height: 8 }
            Button {
                objectName: "handoffSend"
                width: parent.width
                highlighted: true
                enabled: tx.somethingChosen
                text: "\u27A4  " + T.t("Send", "Gönder")
                onClicked: tx.send()
            }
        }
    }
}
