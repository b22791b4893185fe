import QtQuick
import Vexo
import Vexo.Nav

// The language panel at the right edge: one check row per language of the fixed list. Every
// toggle is handed to the page at once; there is no confirm button, Back closes the panel.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvLangPanel"
    property var picker: null
    readonly property var pad: TvSafeArea.tvPanelPadding(false)

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    Accessible.name: picker ? picker.title : ""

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
                id: scroller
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
                        objectName: "tvLangPanelTitle"
                        width: parent.width
                        tvStyle: "tvTitleSm"
                        wrapMode: Text.Wrap
                        text: dialog.picker ? dialog.picker.title : ""
                    }
                    Item { width: 1; height: TvScale.px(6) }
                    Repeater {
                        model: dialog.picker
                        TvSettingsTile {
                            required property int index
                            required property string code
                            required property string label
                            required property bool ticked
                            objectName: "tvLang-" + code
                            width: column.width
                            lead: ticked ? "\u2611" : "\u2610"
                            title: label
                            selected: ticked
                            autofocus: index === 0
                            text: label
                            onSelect: dialog.picker.toggle(code)
                        }
                    }
                }
            }
        }
    }
}
