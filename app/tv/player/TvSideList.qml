import QtQuick
import Vexo
import Vexo.Nav

// The TV side list on the left edge over the player (`panel`, a TvSideList): the header and
// action rows, or the tab chips; the category row; the rows of one category or the category
// picker; the favourites hint. The model decides; this page lays out and hands in keys.
// A focus scope: the route giving the page the focus keeps it on the element inside.
FocusScope {
    id: root
    objectName: "tvSideList"
    property QtObject panel: null

    width: parent ? parent.width : TvScale.px(1280)
    height: parent ? parent.height : TvScale.px(720)
    Accessible.role: Accessible.Dialog
    Accessible.name: panel ? panel.scrimLabel : ""

    readonly property color tint: Qt.rgba(Theme.c.accent.r, Theme.c.accent.g, Theme.c.accent.b, 0.18)

    function close() {
        const route = Nav.routeOf(root)
        const nav = Nav.of(root)
        if (route && nav)
            nav.maybePopRoute(route, true, true)
    }
    function afterFrame(fn) { TvFrame.after(root, fn) }
    function attached(item) { return item && item.visible && item.Window.window !== null }
    function focusRow() {
        if (!root.panel || root.panel.closed)
            return
        const row = rows.item ? rows.item.focusTile() : null
        if (attached(row))
            row.forceActiveFocus()
        else if (categoryRow.visible)
            categoryRow.forceActiveFocus()
        else if (tracksRow.visible)
            tracksRow.forceActiveFocus()
    }
    // Arrow up from the category row: the lowest action row, or the shown tab's chip.
    function focusAbove() {
        if (root.panel.live) {
            const target = multiviewRow.visible ? multiviewRow : guideRow.visible ? guideRow
                         : tracksRow.visible ? tracksRow : null
            if (target)
                target.forceActiveFocus()
            return target !== null
        }
        for (let i = 0; i < chips.count; ++i) {
            const chip = chips.itemAt(i)
            if (chip && chip.shown) {
                chip.forceActiveFocus()
                return true
            }
        }
        return false
    }
    function hasFocusInside() {
        const w = root.Window.window
        const item = w ? w.activeFocusItem : null
        if (!item)
            return false
        for (let p = item; p; p = p.parent)
            if (p === side)
                return true
        return false
    }

    // The rows come a few a frame after the page: the focus waits for the focus row, or goes
    // to the category row after the first frame when the list has none.
    property bool rowFocusPending: true
    Component.onCompleted: afterFrame(function() {
        if (root.panel && root.panel.count === 0 && root.rowFocusPending) {
            root.rowFocusPending = false
            root.focusRow()
        }
    })

    Connections {
        target: root.panel
        function onFinished() { root.close() }
        function onFocusRowLater() { root.afterFrame(root.focusRow) }
        function onFocusCategoryLater() {
            root.afterFrame(function() { if (root.attached(categoryRow)) categoryRow.forceActiveFocus() })
        }
        function onFocusPickerLater() {
            root.afterFrame(function() {
                const pick = picker.item ? picker.item.chosenTile() : null
                if (root.attached(pick))
                    pick.forceActiveFocus()
            })
        }
        function onLockChanged() {
            root.afterFrame(function() {
                const route = Nav.routeOf(root)
                if (root.panel && !root.panel.closed && !root.panel.pickerOpen && (!route || route.current)
                        && !root.hasFocusInside())
                    root.focusRow()
            })
        }
    }

    Keys.onPressed: (event) => {
        if (!root.panel)
            return
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            if (!event.isAutoRepeat)
                root.panel.back()
            event.accepted = true
            return
        }
        const dir = TvKeys.pageKeyDirection(event.key)
        if (dir !== 0) {
            if (!event.isAutoRepeat) {
                if (rows.item)
                    rows.item.fill()
                TvKeys.jumpFocus(root, dir < 0 ? 0 : 1)  // up, down
            }
            event.accepted = true
        }
    }

    // One action row: icon and label.
    component ActionRow: TvFocusable {
        id: act
        property string glyph: ""
        property string label: ""
        width: parent ? parent.width : implicitWidth
        radius: TvScale.px(10)
        focusScale: 1.02
        text: label
        Rectangle {
            implicitHeight: TvScale.px(48)
            anchors.fill: parent
            radius: TvScale.px(10)
            color: act.focused ? Theme.c.accent : Theme.c.surfaceHigh
            Row {
                x: TvScale.px(14)
                anchors.verticalCenter: parent.verticalCenter
                spacing: TvScale.px(12)
                Text {
                    width: TvScale.px(24)
                    horizontalAlignment: Text.AlignHCenter
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: TvScale.px(20)
                    color: act.focused ? Theme.c.onAccent : Theme.c.text
                    text: act.glyph
                    Accessible.ignored: true
                }
                TvText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: act.width - TvScale.px(24 + 12 + 28)
                    text: act.label
                    tvStyle: "tvLabel"
                    font.weight: 600
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: act.focused ? Theme.c.onAccent : Theme.c.text
                    Accessible.ignored: true
                }
            }
        }
    }

    Rectangle {
        id: side
        objectName: "tvSideListColumn"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: TvScale.px(510)
        height: parent.height
        color: Theme.c.surface
        TvSurface.color: color
        readonly property var pad: TvSafeArea.tvPanelPadding(true)

        Column {
            id: top
            x: side.pad.left
            y: side.pad.top
            width: side.width - side.pad.left - side.pad.right
            spacing: 0

            TvText {
                objectName: "tvSideHeader"
                visible: root.panel ? root.panel.live : false
                text: root.panel ? root.panel.header : ""
                tvStyle: "tvHeadline"
                font.weight: 800
                width: parent.width
                elide: Text.ElideRight
                bottomPadding: TvScale.px(12)
            }
            Item {
                visible: tracksRow.visible
                width: parent.width
                height: tracksRow.height + TvScale.px(12)
                ActionRow {
                    id: tracksRow
                    objectName: "tvSideTracks"
                    visible: root.panel ? root.panel.showTracks : false
                    glyph: root.panel && root.panel.tracksQuality ? "HD" : "\u2263"
                    label: root.panel ? root.panel.tracksLabel : ""
                    onSelect: root.panel.openTracks()
                }
            }
            Item {
                visible: guideRow.visible
                width: parent.width
                height: guideRow.height + TvScale.px(12)
                ActionRow {
                    id: guideRow
                    objectName: "tvSideGuide"
                    visible: root.panel ? root.panel.showGuide : false
                    glyph: "\u2637"
                    label: T.t("TV guide", "Yayın akışı")
                    onSelect: root.panel.openGuide()
                }
            }
            Item {
                visible: multiviewRow.visible
                width: parent.width
                height: multiviewRow.height + TvScale.px(12)
                ActionRow {
                    id: multiviewRow
                    objectName: "tvSideMultiview"
                    visible: root.panel ? root.panel.showMultiview : false
                    glyph: "\u25A6"
                    label: T.t("Open in multiview", "Çoklu ekranda aç")
                    onSelect: root.panel.openMultiview()
                }
            }
            Item {
                visible: root.panel ? !root.panel.live : false
                width: parent.width
                height: visible ? chipRow.height + TvScale.px(12) : 0
                Row {
                    id: chipRow
                    width: parent.width
                    spacing: TvScale.px(8)
                    TvFocus.group: true
                    Repeater {
                        id: chips
                        model: root.panel ? root.panel.tabs : []
                        TvFocusable {
                            id: chip
                            required property var modelData
                            readonly property bool shown: modelData.shown
                            objectName: "tvSideTab" + modelData.id
                            width: (chipRow.width - TvScale.px(8) * (chips.count - 1)) / Math.max(1, chips.count)
                            radius: TvScale.px(18)
                            focusScale: 1.04
                            text: modelData.label
                            selected: shown
                            onSelect: root.panel.setTab(modelData.id)
                            Rectangle {
                                implicitHeight: TvScale.px(40)
                                anchors.fill: parent
                                radius: TvScale.px(18)
                                color: chip.focused ? Theme.c.accent : chip.shown ? root.tint : "transparent"
                                border.width: chip.focused || chip.shown ? TvScale.px(2) : 0
                                border.color: Theme.c.accent
                                TvText {
                                    anchors.centerIn: parent
                                    width: parent.width - TvScale.px(12)
                                    horizontalAlignment: Text.AlignHCenter
                                    text: chip.modelData.label
                                    tvStyle: "tvCaption"
                                    font.weight: chip.shown ? 800 : 600
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                    color: chip.focused ? Theme.c.onAccent : Theme.c.text
                                    Accessible.ignored: true
                                }
                            }
                        }
                    }
                }
            }
            // The category row's keys: the tile hands them up while the picker is closed.
            Item {
                width: parent.width
                height: categoryRow.visible ? categoryRow.height : 0
                Keys.onPressed: (event) => {
                    if (!root.panel || root.panel.pickerOpen || !categoryRow.activeFocus)
                        return
                    if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
                        root.panel.stepCat(event.key === Qt.Key_Left ? -1 : 1)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Up) {
                        event.accepted = root.focusAbove()
                    }
                }
                TvFocusable {
                    id: categoryRow
                    objectName: "tvSideCategory"
                    visible: root.panel ? root.panel.categoryCount > 0 : false
                    width: parent.width
                    radius: TvScale.px(10)
                    focusScale: 1.02
                    text: root.panel ? root.panel.categoryLabel : ""
                    onSelect: root.panel.openPicker()
                    Rectangle {
                        implicitHeight: TvScale.px(48)
                        anchors.fill: parent
                        radius: TvScale.px(10)
                        color: categoryRow.focused ? Theme.c.accent : Theme.c.surfaceHigh
                        TvArrowGlyph {
                            x: TvScale.px(10)
                            anchors.verticalCenter: parent.verticalCenter
                            arrow: "left"
                            fontSize: TvScale.px(26)
                            color: categoryRow.focused ? Theme.c.onAccent : Theme.c.text
                        }
                        TvText {
                            objectName: "tvSideCategoryLabel"
                            anchors.centerIn: parent
                            width: parent.width - TvScale.px(2 * 44)
                            horizontalAlignment: Text.AlignHCenter
                            text: categoryRow.text
                            tvStyle: "tvLabel"
                            font.weight: 700
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            color: categoryRow.focused ? Theme.c.onAccent : Theme.c.text
                            Accessible.ignored: true
                        }
                        TvArrowGlyph {
                            anchors.right: parent.right
                            anchors.rightMargin: TvScale.px(10)
                            anchors.verticalCenter: parent.verticalCenter
                            arrow: "right"
                            fontSize: TvScale.px(26)
                            color: categoryRow.focused ? Theme.c.onAccent : Theme.c.text
                        }
                    }
                }
            }
        }

        Item {
            id: body
            x: top.x
            anchors.top: top.bottom
            anchors.topMargin: TvScale.px(12)
            anchors.bottom: hint.visible ? hint.top : parent.bottom
            anchors.bottomMargin: hint.visible ? TvScale.px(10) : side.pad.bottom
            width: top.width

            Loader {
                id: picker
                anchors.fill: parent
                active: root.panel ? root.panel.pickerOpen : false
                sourceComponent: TvSideListPicker { panel: root.panel }
            }
            Loader {
                id: rows
                anchors.fill: parent
                active: root.panel ? !root.panel.pickerOpen : false
                sourceComponent: TvSideListRows {
                    panel: root.panel
                    tint: root.tint
                    onFocusRowMade: {
                        if (root.rowFocusPending) {
                            root.rowFocusPending = false
                            Qt.callLater(root.focusRow)
                        }
                    }
                }
            }
        }

        TvHintText {
            id: hint
            objectName: "tvSideFavHint"
            visible: root.panel ? root.panel.favHint : false
            x: top.x
            width: top.width
            anchors.bottom: parent.bottom
            anchors.bottomMargin: side.pad.bottom
            text: T.t("► on a channel: add it to Favorites", "Kanal üzerindeyken ►: Favorilere ekle")
            tvStyle: "tvCaption"
            maxLines: 2
        }
    }
}
