import QtQuick
import Vexo
import Vexo.Nav

// The privacy policy for the phone: its address as a QR code and as text. Nothing opens on the
// TV itself. Close (or Back) closes it.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvPrivacyDialog"
    property string address: ""
    property string shownAddress: ""

    width: Math.min(TvScale.px(760), parent ? parent.width - TvScale.px(48) : TvScale.px(760))
    height: Math.min(column.implicitHeight + 2 * TvScale.px(28), parent ? parent.height - TvScale.px(48) : 10000)

    function close() {
        var route = Nav.routeOf(dialog)
        var nav = Nav.of(dialog)
        if (route && nav)
            nav.maybePopRoute(route, undefined, true)
    }

    Rectangle {
        anchors.fill: parent
        radius: TvScale.px(18)
        color: Theme.c.surfaceHigh
        TvSurface.color: color

        Flickable {
            // Room inside the clip for the focused button's zoom and frame.
            readonly property real ringRoom: TvScale.px(14)
            anchors.fill: parent
            anchors.margins: TvScale.px(28) - ringRoom
            contentHeight: column.implicitHeight + 2 * ringRoom
            interactive: false
            clip: true
            Column {
                id: column
                x: parent.parent.ringRoom
                y: parent.parent.ringRoom
                width: parent.width - 2 * parent.parent.ringRoom
                spacing: TvScale.px(18)
                TvText {
                    objectName: "tvPrivacyTitle"
                    width: parent.width
                    tvStyle: "tvTitleSm"
                    text: T.t("Privacy Policy", "Gizlilik Politikası")
                }
                Row {
                    spacing: TvScale.px(28)
                    QrCodeView {
                        objectName: "tvPrivacyQr"
                        size: TvScale.px(220)
                        text: dialog.address
                        label: T.t("QR code for the privacy policy", "Gizlilik politikasının QR kodu")
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: column.width - TvScale.px(220 + 28)
                        spacing: TvScale.px(12)
                        TvText {
                            width: parent.width
                            tvStyle: "tvBody"
                            wrapMode: Text.Wrap
                            text: T.t("Scan with your phone's camera", "Telefonunuzun kamerasıyla okutun")
                        }
                        TvText {
                            objectName: "tvPrivacyUrl"
                            width: parent.width
                            tvStyle: "tvHeadline"
                            color: Theme.c.accentText
                            wrapMode: Text.WrapAnywhere
                            text: dialog.shownAddress
                        }
                    }
                }
                TvButton {
                    objectName: "tvPrivacyClose"
                    icon: "\u2715"
                    text: T.t("Close", "Kapat")
                    primary: true
                    autofocus: true
                    onSelect: dialog.close()
                }
            }
        }
    }
}
