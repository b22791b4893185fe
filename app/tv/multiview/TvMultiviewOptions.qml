import QtQuick
import Vexo
import Vexo.Nav

// A multiview tile's options at the right edge: the screen's title, its channel, one row per
// action (the first focused) and the layout chips, which change the page beneath at once. The OK
// still held from the long press that opened it presses nothing here.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvMvOptions"
    property string title: ""
    property string channelName: ""
    property var rows: []
    property QtObject page: null
    readonly property var pad: TvSafeArea.tvPanelPadding(false)

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    Accessible.role: Accessible.Dialog
    Accessible.name: title

    function close(id) {
        var route = Nav.routeOf(dialog)
        var nav = Nav.of(dialog)
        if (route && nav)
            nav.maybePopRoute(route, id, true)
    }

    Rectangle {
        id: panel
        objectName: "tvMvOptionsPanel"
        anchors.right: parent.right
        width: TvScale.px(492)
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
                    TvFocus.group: true
                    TvText {
                        objectName: "tvMvOptionsTitle"
                        width: parent.width
                        tvStyle: "tvTitleSm"
                        elide: Text.ElideRight
                        text: dialog.title
                    }
                    Item { width: 1; height: TvScale.px(4); visible: dialog.channelName !== "" }
                    TvText {
                        objectName: "tvMvOptionsChannel"
                        visible: dialog.channelName !== ""
                        width: parent.width
                        tvStyle: "tvMuted"
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        text: dialog.channelName
                    }
                    Item { width: 1; height: TvScale.px(16) }
                    Repeater {
                        model: dialog.rows
                        Item {
                            required property var modelData
                            required property int index
                            width: column.width
                            height: row.height + TvScale.px(6)
                            TvFocusable {
                                id: row
                                objectName: "tvMvOpt-" + modelData.id
                                width: parent.width
                                radius: TvScale.px(10)
                                focusScale: 1.02
                                autofocus: index === 0
                                text: modelData.label
                                onSelect: dialog.close(modelData.id)
                                Rectangle {
                                    implicitHeight: line.implicitHeight + 2 * TvScale.px(12)
                                    anchors.fill: parent
                                    radius: TvScale.px(10)
                                    color: row.focused ? Theme.c.focus : Theme.c.surfaceHigher
                                    Row {
                                        id: line
                                        x: TvScale.px(14)
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: TvScale.px(12)
                                        Text {
                                            width: TvScale.px(22)
                                            anchors.verticalCenter: parent.verticalCenter
                                            horizontalAlignment: Text.AlignHCenter
                                            text: modelData.icon
                                            font.pixelSize: TvScale.px(22)
                                            color: row.focused ? Theme.c.bg : Theme.c.text
                                            Accessible.ignored: true
                                        }
                                        TvText {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: row.width - TvScale.px(14 + 22 + 12 + 14)
                                            maximumLineCount: 1
                                            elide: Text.ElideRight
                                            color: row.focused ? Theme.c.bg : Theme.c.text
                                            text: modelData.label
                                            Accessible.ignored: true
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Item { width: 1; height: TvScale.px(18) }
                    TvMultiviewLayoutChips {
                        id: chips
                        width: parent.width
                        Component.onCompleted: {
                            chips.onCount = (n) => { if (dialog.page) dialog.page.setCount(n) }
                            chips.onLayout = () => { if (dialog.page) dialog.page.relayout() }
                        }
                    }
                }
            }
        }
    }
}
