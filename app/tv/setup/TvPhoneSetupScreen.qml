import QtQuick
import Vexo
import Vexo.Nav

// "Set up with your phone": the QR code and code of this TV's mailbox session, the question when
// something arrived, the busy and message views. Each new stage starts on its main button (the
// action node "phoneSetup.action"). Back is refused while what arrived is saved.
FocusScope {
    id: page
    objectName: "tvPhoneSetupScreen"
    readonly property alias model: rx
    readonly property string stage: rx.stage
    // The main button of the view shown.
    property Item action: null

    TvPhoneSetupModel {
        id: rx
        view: page
        onStageEntered: page.focusAction()
    }
    Component.onCompleted: {
        rx.start()
        page.focusAction()
    }
    Component.onDestruction: rx.close()

    function focusAction() {
        TvFrame.after(page, () => {
            // Only a button of a shown window takes the focus (a page loaded off screen has none).
            if (page.visible && page.action && page.action.visible && page.Window.window !== null)
                TvFocusEngine.focusItem(page.action)
        })
    }
    function leave() {
        const nav = Nav.of(page)
        if (nav)
            nav.maybePopRoute(Nav.routeOf(page))
    }

    Item {
        id: area
        objectName: "tvPhoneSetupArea"
        x: TvSafeArea.tvSafe.left
        y: TvSafeArea.tvSafe.top
        width: page.width - TvSafeArea.tvSafe.left - TvSafeArea.tvSafe.right
        height: page.height - TvSafeArea.tvSafe.top - TvSafeArea.tvSafe.bottom
        TvFocus.group: true

        Loader {
            id: shown
            anchors.fill: parent
            sourceComponent: rx.stage === "waiting" ? waitingView
                           : rx.stage === "received" ? receivedView
                           : rx.stage === "expired" || rx.stage === "failed" ? messageView
                           : busyView
        }
    }

    Component {
        id: busyView
        TvMessage {
            objectName: "tvPhoneSetupBusy"
            title: rx.busyText
            Accessible.role: Accessible.AlertMessage
            Accessible.name: rx.busyText
            picture: Component {
                Item {
                    width: TvScale.px(56)
                    height: TvScale.px(56)
                    Canvas {
                        id: ring
                        anchors.fill: parent
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.lineWidth = TvScale.px(4)
                            ctx.lineCap = "round"
                            ctx.strokeStyle = Theme.c.accent
                            ctx.beginPath()
                            ctx.arc(width / 2, height / 2, Math.min(width, height) / 2 - TvScale.px(2), 0, Math.PI * 1.5)
                            ctx.stroke()
                        }
                        RotationAnimator on rotation {
                            from: 0
                            to: 360
                            duration: 1000
                            loops: Animation.Infinite
                            running: ring.visible
                        }
                    }
                }
            }
            Component.onCompleted: page.action = null
        }
    }

    Component {
        id: messageView
        TvMessage {
            id: message
            objectName: "tvPhoneSetupMessage"
            readonly property bool expired: rx.stage === "expired"
            readonly property bool unbound: rx.failure === "unbound"
            icon: expired ? "\u25F7" : "\u2601"
            title: expired ? T.t("The code has expired", "Kodun süresi doldu") : T.t("Set up with your phone", "Telefonla kur")
            body: expired ? "" : rx.failureText
            Accessible.role: Accessible.AlertMessage
            Accessible.name: title + (body !== "" ? ". " + body : "")
            TvButton {
                id: main
                TvFocus.label: "phoneSetup.action"
                objectName: message.unbound ? "tvPhoneSetupAddByHand" : message.expired ? "tvPhoneSetupNewCode" : "tvPhoneSetupRetry"
                primary: true
                icon: message.unbound ? "+" : message.expired ? "\u25A3" : "\u21BB"
                text: message.unbound ? T.t("Add IPTV account", "IPTV hesabı ekle")
                      : message.expired ? T.t("New code", "Yeni kod") : T.t("Try again", "Tekrar dene")
                onSelect: message.unbound ? rx.addByHand() : rx.restart()
            }
            TvButton {
                objectName: "tvPhoneSetupCancel"
                icon: "\u2715"
                text: T.t("Cancel", "Vazgeç")
                onSelect: page.leave()
            }
            Component.onCompleted: page.action = main
        }
    }

    Component {
        id: receivedView
        TvMessage {
            objectName: "tvPhoneSetupQuestion"
            icon: "\u260E"
            title: T.t("Accept what the phone sent?", "Telefonun gönderdikleri kabul edilsin mi?")
            body: rx.incoming + (rx.accountNames !== "" ? "\n\n" + rx.accountNames : "")
            // The sender's code: what arrived is the sender's only if both show it.
            detail: Component {
                TvSecurityCode {
                    objectName: "tvPhoneSetupOfferCode"
                    visible: rx.deliveryCode !== ""
                    width: TvScale.px(640)
                    title: rx.securityTitle
                    code: rx.deliveryCode
                    hint: rx.deliveryCodeHint
                }
            }
            TvButton {
                id: acceptButton
                TvFocus.label: "phoneSetup.action"
                objectName: "tvPhoneSetupAccept"
                primary: true
                icon: "\u2713"
                text: T.t("Accept", "Kabul et")
                onSelect: rx.accept()
            }
            TvButton {
                objectName: "tvPhoneSetupRefuse"
                icon: "\u2715"
                text: T.t("Refuse", "Reddet")
                onSelect: rx.reject()
            }
            Component.onCompleted: page.action = acceptButton
        }
    }

    Component {
        id: waitingView
        Flickable {
            id: scroller
            objectName: "tvPhoneSetupWaiting"
            contentWidth: width
            contentHeight: Math.max(height, row.height)
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            interactive: false

            Row {
                id: row
                spacing: TvScale.px(48)
                x: (scroller.width - width) / 2
                y: Math.max(0, (scroller.height - height) / 2)

                QrCodeView {
                    objectName: "tvPhoneSetupQr"
                    visible: rx.link !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    size: TvScale.px(340)
                    text: rx.link
                    label: T.t("Scan with your phone's camera", "Telefonunuzun kamerasıyla okutun")
                }
                Column {
                    id: texts
                    width: Math.min(TvScale.px(560), scroller.width - (rx.link !== "" ? TvScale.px(340 + 48) : 0))
                    spacing: TvScale.px(14)
                    Row {
                        spacing: TvScale.px(14)
                        AppLogo {
                            anchors.verticalCenter: parent.verticalCenter
                            size: TvScale.px(40)
                        }
                        TvText {
                            anchors.verticalCenter: parent.verticalCenter
                            tvStyle: "tvTitle"
                            text: T.t("Set up with your phone", "Telefonla kur")
                            Accessible.role: Accessible.Heading
                        }
                    }
                    TvText {
                        width: texts.width
                        wrapMode: Text.Wrap
                        tvStyle: "tvTitleSm"
                        text: T.t("Scan with your phone's camera", "Telefonunuzun kamerasıyla okutun")
                    }
                    TvText {
                        width: texts.width
                        wrapMode: Text.Wrap
                        tvStyle: "tvMuted"
                        text: T.t("Vexo Player opens on your phone and asks what to send: IPTV accounts, settings, the adult content PIN. Nothing to type here.",
                                  "Telefonunuzda Vexo Player açılır ve neyin gönderileceğini sorar: IPTV hesapları, ayarlar, yetişkin içerik PIN'i. Burada hiçbir şey yazmanız gerekmez.")
                    }
                    TvText {
                        width: texts.width
                        wrapMode: Text.Wrap
                        tvStyle: "tvSecondary"
                        text: T.t("No camera app? In Vexo Player on the phone, go to Settings › Send to a TV or another device and type this code:",
                                  "Kamera uygulaması yok mu? Telefondaki Vexo Player'da Ayarlar › TV'ye / başka cihaza aktar bölümüne gidip bu kodu yazın:")
                    }
                    Rectangle {
                        objectName: "tvPhoneSetupCode"
                        width: codeText.implicitWidth + 2 * TvScale.px(24)
                        height: codeText.implicitHeight + 2 * TvScale.px(12)
                        radius: TvScale.px(14)
                        color: Theme.c.surfaceHigh
                        border.width: 2
                        border.color: Theme.c.outline
                        Accessible.role: Accessible.StaticText
                        Accessible.name: rx.spokenCode
                        TvText {
                            id: codeText
                            objectName: "tvPhoneSetupCodeText"
                            anchors.centerIn: parent
                            tvStyle: "tvTitleLg"
                            font.letterSpacing: 4
                            text: rx.code
                            Accessible.ignored: true
                        }
                    }
                    TvSecurityCode {
                        objectName: "tvPhoneSetupSecurity"
                        visible: rx.keyCode !== ""
                        width: texts.width
                        title: rx.securityTitle
                        code: rx.keyCode
                        hint: rx.keyCodeHint
                    }
                    TvText {
                        objectName: "tvPhoneSetupValidFor"
                        tvStyle: "tvSecondary"
                        text: rx.validFor
                    }
                    Row {
                        spacing: TvScale.px(14)
                        TvButton {
                            id: cancel
                            TvFocus.label: "phoneSetup.action"
                            objectName: "tvPhoneSetupCancel"
                            icon: "\u2715"
                            text: T.t("Cancel", "Vazgeç")
                            onSelect: page.leave()
                        }
                        TvButton {
                            objectName: "tvPhoneSetupNewCode"
                            icon: "\u21BB"
                            text: T.t("New code", "Yeni kod")
                            onSelect: rx.restart()
                        }
                    }
                }
            }
            Component.onCompleted: page.action = cancel
        }
    }
}
