import QtQuick
import Vexo

// The rows of the side list's category (`panel`, a TvSideList): fixed 66 px rows built lazily,
// first scrolled so that the focus row is the fourth one visible; a spinner while the episodes
// load, one text when there is nothing.
Item {
    id: rows
    property QtObject panel: null
    property color tint: "transparent"
    readonly property int extent: TvScale.px(66)
    // How much of the list has rows made, in pixels from its top edge. Rows cost a few
    // milliseconds each: the page is drawn first without any, then a few rows come each frame,
    // the view's first (the focus row is the fourth), then the buffer beyond the view.
    property real reach: 0
    readonly property real buffer: TvScale.px(1200)
    // Once: the focus row is made (the page gives it the focus).
    signal focusRowMade()
    property bool focusRowAnnounced: false
    function grow() {
        const full = height + 2 * buffer
        if (height <= 0 || reach >= full)
            return
        reach = Math.min(full, reach + 4 * extent)
        TvFrame.after(rows, grow)
    }

    // All rows of the view and its buffer at once: a page jump needs the ten rows below.
    function fill() {
        reach = height + 2 * buffer
        list.forceLayout()
    }

    // The row that carries the row focus handle, when it is built.
    function focusTile() {
        if (!panel || panel.count === 0)
            return null
        // The rows may not be made yet: down to the focus row at once, then the list's layout.
        const need = (panel.focusIndex + 1) * extent + list.frameRoom - list.contentY
        if (reach < need)
            reach = Math.min(height, need)
        list.forceLayout()
        const d = list.itemAtIndex(panel.focusIndex)
        return d ? d.tile : null
    }
    function place() {
        if (!panel)
            return
        // Computed from the fixed extent; nothing is measured.
        // The rows start below the header's room for the focus frame.
        // A far scroll is estimated from the rows already made; with none the list would make
        // every row on the way, so the rows at the present place are made first.
        list.forceLayout()
        const room = list.frameRoom
        const most = Math.max(0, panel.count * TvScale.px(66) + 2 * room - rows.height)
        const offset = panel.rowOffset() * TvScale.px(66) / 66
        list.contentY = Math.min(offset > 0 ? offset + room : 0, most)
    }

    // The first row is asked for before the first scroll: a far scroll of a list with none
    // makes every row on the way.
    Component.onCompleted: {
        reach = extent
        place()
        TvFrame.after(rows, grow)
    }
    Connections {
        target: rows.panel
        function onModelReset() { rows.place() }
    }

    TvBusyRing {
        objectName: "tvSideSpinner"
        visible: rows.panel ? rows.panel.spinner : false
        anchors.centerIn: parent
        width: TvScale.px(36)
        height: width
        color: Theme.c.accent
    }
    TvText {
        objectName: "tvSideEmpty"
        visible: rows.panel ? !rows.panel.spinner && rows.panel.count === 0 : false
        width: parent.width
        wrapMode: Text.WordWrap
        color: Theme.c.textSecondary
        text: rows.panel ? rows.panel.emptyText : ""
    }

    TvScrollHint {
        width: parent.width
        height: Math.min(parent.height, rows.reach)
        visible: rows.panel ? !rows.panel.spinner && rows.panel.count > 0 : false
        ListView {
            id: list
            objectName: "tvSideRows"
            anchors.fill: parent
            model: rows.panel
            clip: true
            interactive: false
            cacheBuffer: Math.max(0, rows.reach - rows.height) / 2
            // Room around the rows for the focus frame (5 logical pixels outside a tile) and the
            // zoom.
            readonly property real frameRoom: 8
            header: Item { width: 1; height: list.frameRoom }
            footer: Item { width: 1; height: list.frameRoom }
            boundsBehavior: Flickable.StopAtBounds
            TvFocus.group: true
            // The list grows as its rows are made (and gives way to the hint below it): a row that
            // took the focus meanwhile was centred in the list as it was then, and would stay at its
            // edge with its frame cut. It is centred again in the list as it is now.
            onHeightChanged: {
                if (!activeFocus)
                    return
                const tile = TvFocusEngine.focusedTile(list)
                if (tile)
                    TvReveal.reveal(tile)
            }

            delegate: Item {
                id: slot
                required property int index
                required property string itemKey
                required property string name
                required property string kind
                required property string picture
                required property bool current
                required property string second
                required property bool secondError
                required property real progress
                required property bool watched
                required property bool resolving
                required property bool favorite
                readonly property Item tile: tile
                Component.onCompleted: {
                    if (!rows.focusRowAnnounced && rows.panel && index === rows.panel.focusIndex) {
                        rows.focusRowAnnounced = true
                        rows.focusRowMade()
                    }
                }
                readonly property bool heart: kind === "channel" && rows.panel && rows.panel.hasStore
                width: list.width
                height: rows.extent

                TvFocusable {
                    id: tile
                    objectName: "tvSide." + slot.itemKey
                    TvFocus.label: rows.panel && slot.index === rows.panel.focusIndex ? "tv-side-row" : ""
                    x: list.frameRoom
                    width: slot.width - 2 * list.frameRoom - (slot.heart ? heartTile.width + TvScale.px(6) : 0)
                    height: TvScale.px(60)
                    radius: 8
                    focusScale: 1.01
                    text: slot.name
                    selected: slot.current
                    onSelect: rows.panel.select(slot.index)

                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: tile.focused ? Theme.c.surfaceHigher : slot.current ? rows.tint : Theme.c.bg
                        Rectangle {
                            visible: slot.current
                            width: TvScale.px(3)
                            height: parent.height
                            color: Theme.c.accent
                        }
                        Row {
                            x: TvScale.px(10)
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: TvScale.px(12)
                            Rectangle {
                                visible: slot.kind === "channel"
                                width: TvScale.px(60)
                                height: TvScale.px(40)
                                anchors.verticalCenter: parent.verticalCenter
                                radius: TvScale.px(6)
                                color: Theme.c.logoPlate
                                TvImage {
                                    anchors.fill: parent
                                    anchors.margins: TvScale.px(3)
                                    url: slot.picture
                                    visible: slot.picture !== ""
                                    fit: Image.PreserveAspectFit
                                }
                            }
                            Rectangle {
                                visible: slot.kind === "movie" || slot.kind === "series"
                                width: TvScale.px(34)
                                height: TvScale.px(50)
                                anchors.verticalCenter: parent.verticalCenter
                                radius: 4
                                clip: true
                                color: Theme.c.surfaceHigh
                                TvImage {
                                    anchors.fill: parent
                                    url: slot.picture
                                    visible: slot.picture !== ""
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: tile.width - TvScale.px(20) - x - (mark.visible ? mark.width + TvScale.px(8) : 0)
                                spacing: 0
                                TvText {
                                    width: parent.width
                                    text: slot.name
                                    tvStyle: "tvLabel"
                                    font.weight: slot.current ? 800 : 600
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                    Accessible.ignored: true
                                }
                                TvText {
                                    objectName: slot.secondError ? "tvSideRowError" : ""
                                    visible: text !== ""
                                    width: parent.width
                                    text: slot.second
                                    tvStyle: "tvCaption"
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                    color: slot.secondError ? Theme.c.danger : Theme.c.textSecondary
                                    Accessible.ignored: true
                                }
                                Item {
                                    visible: slot.progress > 0
                                    width: parent.width
                                    height: TvScale.px(4) + TvScale.px(3)
                                    Rectangle {
                                        y: TvScale.px(4)
                                        width: parent.width
                                        height: TvScale.px(3)
                                        radius: height / 2
                                        color: Theme.c.surfaceHigh
                                        Rectangle {
                                            width: parent.width * Math.max(0, slot.progress)
                                            height: parent.height
                                            radius: height / 2
                                            color: Theme.c.accent
                                        }
                                    }
                                }
                            }
                        }
                        Item {
                            id: mark
                            visible: slot.resolving || slot.watched
                            anchors.right: parent.right
                            anchors.rightMargin: TvScale.px(10)
                            anchors.verticalCenter: parent.verticalCenter
                            width: TvScale.px(20)
                            height: TvScale.px(20)
                            TvBusyRing {
                                objectName: "tvSideResolving"
                                visible: slot.resolving
                                anchors.fill: parent
                                color: Theme.c.accent
                            }
                            Text {
                                visible: !slot.resolving && slot.watched
                                anchors.centerIn: parent
                                text: "\u2713"
                                font.pixelSize: TvScale.px(20)
                                color: Theme.c.success
                                Accessible.role: Accessible.StaticText
                                Accessible.name: T.t("Watched", "İzlendi")
                            }
                        }
                    }
                }
                TvFocusable {
                    id: heartTile
                    objectName: "tvSideFav." + slot.itemKey
                    visible: slot.heart
                    anchors.right: parent.right
                    anchors.rightMargin: list.frameRoom
                    width: TvScale.px(52)
                    height: TvScale.px(60)
                    radius: 8
                    focusScale: 1.06
                    selected: slot.favorite
                    text: slot.favorite ? T.t("Remove from Favorites", "Favorilerden çıkar")
                                        : T.t("Add to Favorites", "Favorilere ekle")
                    Accessible.role: Accessible.CheckBox
                    Accessible.checkable: true
                    Accessible.checked: slot.favorite
                    onSelect: rows.panel.toggleFavorite(slot.index)
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: heartTile.focused ? Theme.c.accent : Theme.c.bg
                        Text {
                            anchors.centerIn: parent
                            text: slot.favorite ? "\u2665" : "\u2661"
                            font.pixelSize: TvScale.px(24)
                            color: heartTile.focused ? Theme.c.onAccent : slot.favorite ? Theme.c.accent : Theme.c.textSecondary
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
