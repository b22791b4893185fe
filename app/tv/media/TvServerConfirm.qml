import QtQuick
import Vexo
import Vexo.Nav

// A yes/no question of the Home Media screen: Cancel has the focus; only the action answers true.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvServerConfirm"
    property string question: ""
    property string action: ""

    implicitWidth: TvScale.px(620)
    implicitHeight: panel.implicitHeight
    width: implicitWidth
    height: implicitHeight

    function close(yes) {
        var route = Nav.routeOf(dialog)
        var nav = Nav.of(dialog)
        if (route && nav)
            nav.maybePopRoute(route, yes, true)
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
            spacing: TvScale.px(22)
            TvText {
                objectName: "tvServerConfirmQuestion"
                width: parent.width
                tvStyle: "tvHeadline"
                wrapMode: Text.Wrap
                text: dialog.question
            }
            Row {
                spacing: TvScale.px(16)
                TvFocus.group: true
                TvButton {
                    objectName: "tvServerConfirmCancel"
                    autofocus: true
                    icon: "\u2715"
                    text: T.t("Cancel", "Vazgeç")
                    onSelect: dialog.close(false)
                }
                TvButton {
                    objectName: "tvServerConfirmAction"
                    icon: "\u2716"
                    text: dialog.action
                    onSelect: dialog.close(true)
                }
            }
        }
    }
}
