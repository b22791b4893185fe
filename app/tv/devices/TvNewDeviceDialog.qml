import QtQuick
import Vexo
import Vexo.Nav

// The one-time notice of a new device on the IPTV account: "Review" (first focus) answers true,
// "Dismiss" false; Back answers nothing. The lines are read from the watch when it opens.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvNewDeviceDialog"
    property string line: ""
    property string more: ""

    implicitWidth: TvScale.px(600)
    implicitHeight: panel.implicitHeight
    width: implicitWidth
    height: implicitHeight

    function close(answer) {
        var route = Nav.routeOf(dialog)
        var nav = Nav.of(dialog)
        if (route && nav)
            nav.maybePopRoute(route, answer, true)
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
            spacing: TvScale.px(12)

            Row {
                spacing: TvScale.px(12)
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u26A0"
                    color: Theme.c.warning
                    font.pixelSize: TvScale.px(28)
                    Accessible.ignored: true
                }
                TvText {
                    objectName: "tvNewDeviceTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    tvStyle: "tvTitleSm"
                    text: T.t("New Device on Your Account", "Hesabınızda Yeni Cihaz")
                    Accessible.role: Accessible.Heading
                }
            }
            TvText {
                objectName: "tvNewDeviceLine"
                visible: dialog.line !== ""
                width: parent.width
                tvStyle: "tvBody"
                wrapMode: Text.Wrap
                text: dialog.line
            }
            TvText {
                objectName: "tvNewDeviceMore"
                visible: dialog.more !== ""
                width: parent.width
                tvStyle: "tvMuted"
                text: dialog.more
            }
            Item { width: 1; height: TvScale.px(8) }
            Row {
                anchors.right: parent.right
                spacing: TvScale.px(12)
                TvFocus.group: true
                TvButton {
                    objectName: "tvNewDeviceDismiss"
                    icon: "\u2715"
                    text: T.t("Dismiss", "Kapat")
                    onSelect: dialog.close(false)
                }
                TvButton {
                    objectName: "tvNewDeviceReview"
                    icon: "\u25A6"
                    text: T.t("Review", "İncele")
                    primary: true
                    autofocus: true
                    onSelect: dialog.close(true)
                }
            }
        }
    }
}
