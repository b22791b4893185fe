import QtQuick
import Vexo
import Vexo.Nav

// The yes/no question of every TV page: the no-button takes the first focus; only the yes-button
// answers true. Back answers nothing, which counts as no.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvConfirmDialog"
    property string title: ""
    property string message: ""
    property string noLabel: ""
    property string yesLabel: ""
    property string yesIcon: ""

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

            TvText {
                objectName: "tvConfirmTitle"
                visible: dialog.title !== ""
                width: parent.width
                tvStyle: "tvTitleSm"
                wrapMode: Text.Wrap
                text: dialog.title
            }
            TvText {
                objectName: "tvConfirmMessage"
                width: parent.width
                tvStyle: dialog.title === "" ? "tvBody" : "tvMuted"
                wrapMode: Text.Wrap
                text: dialog.message
            }
            Item { width: 1; height: TvScale.px(8) }
            // The buttons close the row at its end.
            Row {
                x: parent.width - width
                spacing: TvScale.px(12)
                TvFocus.group: true
                TvButton {
                    objectName: "tvConfirmNo"
                    icon: "\u2715"
                    text: dialog.noLabel
                    autofocus: true
                    onSelect: dialog.close(false)
                }
                TvButton {
                    objectName: "tvConfirmYes"
                    icon: dialog.yesIcon
                    text: dialog.yesLabel
                    primary: true
                    onSelect: dialog.close(true)
                }
            }
        }
    }
}
