import QtQuick
import Vexo
import Vexo.Nav

// The TV player's subtitle file picker: one column on the right edge over the player, built from
// the picker's rows (`picker`, a TvSubtitlePicker). OK on a row hands its key to the picker; Back
// goes up one step; when the picker finishes, the route closes.
Item {
    id: root
    objectName: "tvSubtitlePicker"
    property QtObject picker: null

    width: parent ? parent.width : TvScale.px(1280)
    height: parent ? parent.height : TvScale.px(720)
    Accessible.role: Accessible.Dialog
    Accessible.name: picker ? picker.scrimLabel : ""

    function close() {
        var route = Nav.routeOf(root)
        var nav = Nav.of(root)
        if (route && nav)
            nav.maybePopRoute(route, undefined, true)
    }

    function find(item, key) {
        if (!item)
            return null
        if (item.objectName === key && item.TvFocus && item.TvFocus.focusable)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var hit = find(item.children[i], key)
            if (hit)
                return hit
        }
        return null
    }

    // After every rebuild the picker's first focus; with nothing to focus, the panel itself keeps
    // the keys so Back still works.
    function settleFocus() {
        var key = picker ? picker.initialFocus : ""
        var target = key !== "" ? find(column, key) : null
        if (target)
            target.forceActiveFocus()
        else
            root.forceActiveFocus()
    }

    Component.onCompleted: Qt.callLater(settleFocus)

    Connections {
        target: root.picker
        function onChanged() { Qt.callLater(root.settleFocus) }
        function onFinished() { root.close() }
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            if (root.picker)
                root.picker.up()
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.4)
        Accessible.name: root.picker ? root.picker.scrimLabel : ""
    }

    Rectangle {
        id: side
        objectName: "tvSubtitlePickerColumn"
        anchors.right: parent.right
        width: TvScale.px(492)
        height: parent.height
        color: Theme.c.surface
        TvSurface.color: color

        readonly property var pad: TvSafeArea.tvPanelPadding(false)

        TvScrollHint {
            anchors.fill: parent
            anchors.leftMargin: side.pad.left
            anchors.rightMargin: side.pad.right
            anchors.topMargin: side.pad.top
            anchors.bottomMargin: side.pad.bottom
            Flickable {
                id: flick
                anchors.fill: parent
                contentWidth: width
                contentHeight: column.implicitHeight
                clip: true
                interactive: false
                Column {
                    id: column
                    width: flick.width - TvScale.px(12)
                    x: TvScale.px(6)
                    topPadding: TvScale.px(8)
                    bottomPadding: TvScale.px(24)
                    TvFocus.group: true

                    TvText {
                        objectName: "tvSubPickerTitle"
                        tvStyle: "tvTitleSm"
                        width: parent.width
                        elide: Text.ElideRight
                        text: root.picker ? root.picker.title : ""
                    }
                    Item { width: 1; height: TvScale.px(4) }
                    TvText {
                        objectName: "tvSubPickerCrumbs"
                        tvStyle: "tvCaption"
                        color: Theme.c.textSecondary
                        width: parent.width
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        text: root.picker ? root.picker.breadcrumb : ""
                    }
                    Item { width: 1; height: TvScale.px(14) }

                    Item {
                        objectName: "tvSubPickerBusy"
                        visible: root.picker !== null && root.picker.busy
                        width: parent.width
                        height: visible ? busyLine.implicitHeight + 2 * TvScale.px(20) : 0
                        Row {
                            id: busyLine
                            y: TvScale.px(20)
                            spacing: TvScale.px(14)
                            TvBusyRing {
                                width: TvScale.px(28)
                                height: TvScale.px(28)
                                color: Theme.c.accent
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            TvText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.picker ? root.picker.busyText : ""
                            }
                        }
                    }

                    TvText {
                        objectName: "tvSubPickerError"
                        visible: text !== ""
                        width: parent.width
                        wrapMode: Text.Wrap
                        color: Theme.c.danger
                        bottomPadding: TvScale.px(10)
                        text: root.picker ? root.picker.readError : ""
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
                    }

                    Repeater {
                        model: root.picker ? root.picker.rows : []
                        Loader {
                            required property var modelData
                            width: column.width
                            property var row: modelData
                            sourceComponent: modelData.kind === "row" ? pickRow
                                           : modelData.kind === "hint" ? hintRow
                                           : modelData.kind === "caption" ? captionRow : mutedRow
                        }
                    }
                }
            }
        }
    }

    Component {
        id: pickRow
        Item {
            readonly property var r: parent.row
            implicitHeight: tile.implicitHeight + TvScale.px(6)
            TvFocusable {
                id: tile
                objectName: r.key
                width: parent.width
                radius: TvScale.px(10)
                focusScale: 1.02
                text: r.detail !== "" ? r.label + ", " + r.detail : r.label
                onSelect: root.picker.press(objectName)
                Rectangle {
                    implicitHeight: line.implicitHeight + 2 * TvScale.px(12)
                    anchors.fill: parent
                    radius: TvScale.px(10)
                    color: tile.focused ? Theme.c.focus : Theme.c.surfaceHigh
                    Row {
                        id: line
                        x: TvScale.px(14)
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: TvScale.px(12)
                        Text {
                            width: TvScale.px(22)
                            horizontalAlignment: Text.AlignHCenter
                            anchors.verticalCenter: parent.verticalCenter
                            font.pixelSize: TvScale.px(20)
                            color: tile.focused ? Theme.c.bg : r.accent ? Theme.c.accent : Theme.c.textSecondary
                            text: ({ server: "\u25A4", up: "\u2191", folder: "\u25A3", subtitles: "\u2630" })[r.icon] || ""
                            Accessible.ignored: true
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: tile.width - TvScale.px(22 + 12 + 28)
                            TvText {
                                width: parent.width
                                text: r.label
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: tile.focused ? Theme.c.bg : Theme.c.text
                                Accessible.ignored: true
                            }
                            TvText {
                                visible: r.detail !== ""
                                tvStyle: "tvCaption"
                                text: r.detail
                                color: tile.focused ? Theme.c.bg : Theme.c.accent
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
        }
    }
    Component {
        id: hintRow
        Item {
            readonly property var r: parent.row
            objectName: r.key
            implicitHeight: hintLine.implicitHeight + TvScale.px(10)
            Row {
                id: hintLine
                width: parent.width
                spacing: TvScale.px(10)
                Text {
                    font.pixelSize: TvScale.px(22)
                    color: Theme.c.textSecondary
                    text: "\u2139"
                }
                TvText {
                    width: parent.width - TvScale.px(32)
                    tvStyle: "tvLabel"
                    color: Theme.c.textSecondary
                    wrapMode: Text.Wrap
                    text: r.label
                }
            }
        }
    }
    Component {
        id: captionRow
        TvText {
            topPadding: TvScale.px(4)
            bottomPadding: TvScale.px(8)
            tvStyle: "tvCaption"
            color: Theme.c.textSecondary
            text: parent.row.label
        }
    }
    Component {
        id: mutedRow
        TvText {
            objectName: "tvSubPickerNote"
            bottomPadding: TvScale.px(8)
            width: parent.width
            wrapMode: Text.Wrap
            tvStyle: "tvMuted"
            text: parent.row.label
        }
    }
}
