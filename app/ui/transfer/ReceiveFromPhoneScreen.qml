import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Nav
import Vexo.Transfer

// "Get from another device": the code of this device's mailbox session as a QR code and as
// text, the question when something arrived, and the busy and message views. The receiver and
// its texts live in the model; this page only lays them out.
FocusScope {
    id: screen
    objectName: "receiveFromPhoneScreen"
    readonly property alias model: rx
    readonly property string stage: rx.stage

    ReceiveFromPhoneModel {
        id: rx
        view: screen
    }
    Component.onCompleted: rx.start()
    Component.onDestruction: rx.close()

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
            objectName: "receiveBack"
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
            text: T.t("Get from another device", "Başka bir cihazdan al")
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.c.text
            Accessible.role: Accessible.Heading
        }
    }

    Flickable {
        id: flick
        objectName: "receiveScroll"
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
            objectName: "receiveContent"
            width: Math.min(760, flick.width - 48)
            height: shown.item ? shown.item.implicitHeight : 0
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.height - height) / 2)

            Loader {
                id: shown
                width: parent.width
                sourceComponent: rx.stage === "waiting" ? waitingView
                               : rx.stage === "received" ? receivedView
                               : rx.stage === "expired" || rx.stage === "failed" ? messageView
                               : busyView
            }
        }
    }

    Component {
        id: busyView
        Column {
            objectName: "receiveBusy"
            spacing: 16
            Accessible.role: Accessible.AlertMessage
            Accessible.name: rx.busyText
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: true
            }
            Label {
                objectName: "receiveBusyText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: rx.busyText
                color: Theme.c.text
                font.pixelSize: 16
            }
        }
    }

    Component {
        id: messageView
        Column {
            objectName: "receiveMessage"
            readonly property bool expired: rx.stage === "expired"
            readonly property bool unbound: rx.failure === "unbound"
            readonly property string text: expired ? T.t("The code has expired", "Kodun süresi doldu") : rx.failureText
            spacing: 16
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: parent.expired ? "\u25F7" : "\u2601"
                font.pixelSize: 48
                color: Theme.c.textSecondary
                Accessible.ignored: true
            }
            Label {
                objectName: "receiveMessageText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: parent.text
                color: Theme.c.text
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Button {
                objectName: "handoffReceiveAction"
                anchors.horizontalCenter: parent.horizontalCenter
                highlighted: true
                text: (parent.unbound ? "\u2713  " : parent.expired ? "\u25A3  " : "\u21BB  ")
                      + (parent.unbound ? T.t("OK", "Tamam")
                         : parent.expired ? T.t("New code", "Yeni kod") : T.t("Try again", "Tekrar dene"))
                onClicked: {
                    if (parent.unbound)
                        Nav.of(screen) && Nav.of(screen).maybePop()
                    else
                        rx.restart()
                }
            }
        }
    }

    Component {
        id: waitingView
        Item {
            id: waiting
            objectName: "receiveWaiting"
            readonly property bool wide: width >= 560
            // Without the maker's web page there is no link: the code stands alone.
            readonly property real qrSpace: qr.visible ? qr.height + 24 : 0
            implicitHeight: wide ? Math.max(qr.visible ? qr.height : 0, texts.implicitHeight) : qrSpace + texts.implicitHeight

            QrCodeView {
                id: qr
                objectName: "handoffReceiveQr"
                size: 240
                text: rx.link
                visible: rx.link !== ""
                x: waiting.wide ? 0 : (waiting.width - width) / 2
                y: 0
                label: T.t("Scan with your phone's camera", "Telefonunuzun kamerasıyla okutun")
            }
            Column {
                id: texts
                objectName: "receiveTexts"
                x: waiting.wide ? waiting.qrSpace : 0
                y: waiting.wide ? 0 : waiting.qrSpace
                width: waiting.wide ? waiting.width - waiting.qrSpace : waiting.width
                spacing: 12
                Label {
                    width: parent.width
                    wrapMode: Text.Wrap
                    color: Theme.c.text
                    font.pixelSize: 15
                    text: T.t("Scan this QR code with the phone that has your IPTV accounts: with its camera, or in Vexo Player under Settings › Send to a TV or another device.",
                              "Bu QR kodu IPTV hesaplarınızın olduğu telefonla okutun: kamerasıyla ya da Vexo Player'da Ayarlar › TV'ye / başka cihaza aktar bölümünden.")
                }
                Label {
                    width: parent.width
                    wrapMode: Text.Wrap
                    color: Theme.c.textSecondary
                    font.pixelSize: 13
                    text: T.t("No camera app? In Vexo Player on the phone, go to Settings › Send to a TV or another device and type this code:",
                              "Kamera uygulaması yok mu? Telefondaki Vexo Player'da Ayarlar › TV'ye / başka cihaza aktar bölümüne gidip bu kodu yazın:")
                }
                TextEdit {
                    objectName: "handoffReceiveCode"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    text: rx.code
                    color: Theme.c.text
                    selectionColor: Theme.c.accentSoft
                    font.pixelSize: 32
                    font.weight: Font.Bold
                    font.letterSpacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: rx.spokenCode
                }
                SecurityCodeTile {
                    objectName: "receiveSecurity"
                    visible: rx.keyCode !== ""
                    width: parent.width
                    title: rx.securityTitle
                    code: rx.keyCode
                    hint: rx.keyCodeHint
                }
                Label {
                    objectName: "receiveValidFor"
                    color: Theme.c.textSecondary
                    font.pixelSize: 13
                    text: rx.validFor
                }
                Button {
                    objectName: "receiveNewCode"
                    flat: true
                    text: "\u21BB  " + T.t("New code", "Yeni kod")
                    onClicked: rx.restart()
                }
            }
        }
    }

    Component {
        id: receivedView
        Column {
            objectName: "receiveQuestion"
            spacing: 14
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\u260E"
                font.pixelSize: 48
                color: Theme.c.accent
                Accessible.ignored: true
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: T.t("Accept what the phone sent?", "Telefonun gönderdikleri kabul edilsin mi?")
                color: Theme.c.text
                font.pixelSize: 20
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            Label {
                objectName: "handoffIncoming"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: rx.incoming
                color: Theme.c.text
                font.pixelSize: 15
            }
            Label {
                objectName: "receiveAccountNames"
                visible: rx.accountNames !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: rx.accountNames
                color: Theme.c.textSecondary
                font.pixelSize: 13
            }
            SecurityCodeTile {
                objectName: "handoffOfferCode"
                visible: rx.deliveryCode !== ""
                width: parent.width
                title: rx.securityTitle
                code: rx.deliveryCode
                hint: rx.deliveryCodeHint
            }
            Item { width: 1; height: 4 }
            Flow {
                id: answers
                spacing: 12
                width: Math.min(parent.width, refuse.width + accept.width + spacing)
                anchors.horizontalCenter: parent.horizontalCenter
                Button {
                    id: refuse
                    objectName: "handoffReject"
                    text: T.t("Refuse", "Reddet")
                    onClicked: rx.reject()
                }
                Button {
                    id: accept
                    objectName: "handoffAccept"
                    highlighted: true
                    text: T.t("Accept", "Kabul et")
                    onClicked: rx.accept()
                }
            }
        }
    }
}
