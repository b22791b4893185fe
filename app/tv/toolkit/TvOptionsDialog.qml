import QtQuick
import Vexo
import Vexo.Nav

// A choice among a few actions: a titled panel with one button per option and Cancel last.
// Choosing closes the dialog route with the option's id; Cancel and Back close it without one.
// An OK key still held from the long press that opened it presses nothing here.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvOptionsDialog"
    property string title: ""
    property string note: ""
    // [{ icon, id, label }]
    property var options: []
    property int focusIndex: 0

    implicitWidth: Math.min(TvScale.px(620), panel.implicitWidth)
    implicitHeight: panel.implicitHeight
    width: implicitWidth
    height: implicitHeight

    function close(id, answered) {
        var route = Nav.routeOf(dialog)
        var nav = Nav.of(dialog)
        if (route && nav)
            nav.maybePopRoute(route, id, answered)
    }

    Rectangle {
        id: panel
        anchors.fill: parent
        implicitWidth: TvScale.px(620)
        implicitHeight: column.implicitHeight + 2 * TvScale.px(28)
        radius: TvScale.px(18)
        color: Theme.c.surfaceHigh
        TvSurface.color: color

        Column {
            id: column
            x: TvScale.px(28)
            y: TvScale.px(28)
            width: parent.width - 2 * TvScale.px(28)

            TvText {
                objectName: "tvOptionsTitle"
                width: parent.width
                tvStyle: "tvTitleSm"
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: dialog.title
            }
            Item { width: 1; height: TvScale.px(8); visible: dialog.note !== "" }
            TvText {
                objectName: "tvOptionsNote"
                visible: dialog.note !== ""
                width: parent.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: dialog.note
            }
            Item { width: 1; height: TvScale.px(20) }
            Column {
                width: parent.width
                spacing: TvScale.px(12)
                TvFocus.group: true
                Repeater {
                    model: dialog.options
                    TvButton {
                        objectName: "tvOption." + modelData.id
                        width: parent.width
                        icon: modelData.icon || ""
                        text: modelData.label
                        primary: index === dialog.focusIndex
                        autofocus: index === dialog.focusIndex
                        onSelect: dialog.close(modelData.id, true)
                    }
                }
                TvButton {
                    objectName: "tvOptionsCancel"
                    width: parent.width
                    icon: "\u2715"
                    text: T.t("Cancel", "Vazgeç")
                    autofocus: dialog.options.length === 0
                    onSelect: dialog.close(undefined, false)
                }
            }
        }
    }
}
