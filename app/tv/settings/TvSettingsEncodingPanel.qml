import QtQuick
import Vexo
import Vexo.Nav

// The subtitle encoding panel at the right edge: one radio row per encoding, the stored one
// selected and focused. OK closes it with that id; Back with none.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvEncodingPanel"
    property string title: ""
    // [{id, label, selected}]
    property var rows: []
    property int focusIndex: 0
    readonly property var pad: TvSafeArea.tvPanelPadding(false)

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    Accessible.name: T.t("Character Encoding", "Karakter Kodlaması")

    function close(id) {
        var route = Nav.routeOf(dialog)
        var nav = Nav.of(dialog)
        if (route && nav)
            nav.maybePopRoute(route, id, true)
    }

    Rectangle {
        id: panel
        anchors.right: parent.right
        width: TvScale.px(512)
        height: parent.height
        color: Theme.c.surfaceHigh
        TvSurface.color: color

        TvScrollHint {
            anchors.fill: parent
            Flickable {
                anchors.fill: parent
                contentHeight: column.implicitHeight + dialog.pad.top + dialog.pad.bottom
                interactive: false
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: column
                    x: dialog.pad.left
                    y: dialog.pad.top
                    width: panel.width - dialog.pad.left - dialog.pad.right
                    spacing: TvScale.px(8)
                    TvFocus.group: true
                    TvText {
                        objectName: "tvEncodingTitle"
                        width: parent.width
                        tvStyle: "tvTitleSm"
                        wrapMode: Text.Wrap
                        text: dialog.title
                    }
                    Item { width: 1; height: TvScale.px(6) }
                    Repeater {
                        model: dialog.rows
                        TvSettingsTile {
                            required property var modelData
                            required property int index
                            objectName: "tvEncoding-" + modelData.id
                            width: column.width
                            lead: modelData.selected ? "\u25C9" : "\u25CB"
                            title: modelData.label
                            selected: modelData.selected
                            autofocus: index === dialog.focusIndex
                            text: modelData.label
                            onSelect: dialog.close(modelData.id)
                        }
                    }
                }
            }
        }
    }
}
