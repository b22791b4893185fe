import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Browse
import Vexo.Nav
import Vexo.Shell

// A catalogue browser tab: the toolbar, the sidebar of categories and the grid of posters or
// channel cards. The rules live in BrowseModel; this file lays them out.
FocusScope {
    id: screen
    objectName: "browseScreen" + section
    // 0 live, 1 movies, 2 series.
    property int section: 1
    property bool animationsRunning: true
    readonly property alias browse: browser
    readonly property real windowWidth: Window.window ? Window.window.width : width

    BrowseModel {
        id: browser
        view: screen
        section: screen.section
        windowWidth: screen.windowWidth
        onClearField: (dropFocus) => {
            search.text = ""
            if (dropFocus)
                screen.forceActiveFocus()
        }
        onFillField: (text) => search.text = text
        onJumpTop: grid.positionViewAtBeginning()
    }
    Component.onCompleted: browser.start()

    // Shown again (its tab, or its page back on top after the player): the tiles read their
    // progress again.
    onVisibleChanged: if (visible) browser.refreshProgress()
    Connections {
        // Looked up again once the screen is in the window (its route is set by then).
        target: screen.Window.window ? Nav.of(screen) : null
        function onRoutesChanged() {
            var nav = Nav.of(screen)
            if (nav && screen.visible && nav.currentRoute === Nav.routeOf(screen))
                browser.refreshProgress()
        }
    }

    CatalogStateModel { id: catalogState }
    CatalogIssueBannersModel { id: banners; showAccountIssue: false }

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }

    // --- without content: the refresh strip and the catalog's state
    Column {
        anchors.fill: parent
        visible: !browser.hasContent
        RefreshStrip { width: parent.width; active: catalogState.refreshing }
        CatalogStateView {
            width: parent.width
            height: parent.height
            model: catalogState
        }
    }

    // --- with content
    Item {
        anchors.fill: parent
        visible: browser.hasContent

        Row {
            id: toolbar
            objectName: "browseToolbar"
            x: 8
            y: 8
            width: parent.width - 16
            height: 48
            spacing: 4

            ToolIcon {
                id: sidebarToggle
                objectName: "browseSidebarToggle"
                glyph: browser.sidebarVisible ? "menu_open" : "menu"
                tip: browser.sidebarTip
                onClicked: browser.toggleSidebar()
            }
            SearchField {
                id: search
                objectName: "browseSearch"
                anchors.verticalCenter: parent.verticalCenter
                width: toolbar.width - x - tail.width - toolbar.spacing
                hint: browser.searchHint
                shortHint: browser.shortSearchHint
                onSearchChanged: (text) => browser.setQuery(text)
                onTextChanged: browser.setFieldText(text)
                // Down from the field walks into the grid.
                Keys.onDownPressed: grid.forceActiveFocus()
            }
            Row {
                id: tail
                spacing: 4
                SortButton {
                    objectName: "browseSort"
                    mode: browser.sort
                    onSelected: (mode) => browser.chooseSort(mode)
                }
                WatchFilterButton {
                    objectName: "browseWatch"
                    visible: browser.showWatchFilter
                    filter: browser.watch
                    onSelected: (filter) => browser.chooseWatch(filter)
                }
                MatchFilterButton {
                    objectName: "browseMatch"
                    visible: browser.showMatchFilter
                    width: Math.min(implicitWidth, Math.max(48, screen.windowWidth - 272))
                    value: browser.matchMode
                    onClicked: browser.cycleMatch()
                }
                ToolIcon {
                    objectName: "browseRefresh"
                    glyph: "refresh"
                    tip: T.t("Refresh list", "Listeyi yenile")
                    onClicked: browser.refresh()
                }
            }
        }

        Column {
            id: strips
            anchors.top: toolbar.bottom
            anchors.topMargin: 8
            width: parent.width
            RefreshStrip { width: parent.width; active: catalogState.refreshing }
            CatalogIssueBanners { width: parent.width; model: banners }
        }

        Item {
            id: body
            objectName: "browseBody"
            anchors.top: strips.bottom
            anchors.bottom: parent.bottom
            width: parent.width

            // The wide layout's sidebar box; in the narrow layout the sidebar lies over the grid.
            Item {
                id: sideBox
                width: browser.wide ? browser.sidebarWidth : 0
                height: parent.height
                clip: true
                Behavior on width { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
            }
            Rectangle {
                id: sideDivider
                x: sideBox.width
                width: browser.wide && browser.sidebarVisible ? 1 : 0
                height: parent.height
                color: Theme.c.divider
            }

            Item {
                id: gridArea
                objectName: "browseGridArea"
                x: sideDivider.x + sideDivider.width
                width: parent.width - x
                height: parent.height
                // Again when the "gridCols" setting changes.
                readonly property var geo: { browser.gridColumnSetting; return browser.geometry(width, height) }

                GridView {
                    id: grid
                    objectName: "browseGrid"
                    x: gridArea.geo.left
                    width: gridArea.width - gridArea.geo.left - gridArea.geo.right + gridArea.geo.spacing
                    height: parent.height
                    topMargin: gridArea.geo.top
                    bottomMargin: gridArea.geo.bottom
                    cellWidth: gridArea.geo.tileWidth + gridArea.geo.spacing
                    cellHeight: gridArea.geo.tileHeight + gridArea.geo.spacing
                    cacheBuffer: Math.max(0, 2 * gridArea.geo.tileHeight)
                    clip: true
                    focus: true
                    visible: count > 0
                    keyNavigationEnabled: true
                    activeFocusOnTab: true
                    onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
                    boundsBehavior: Flickable.StopAtBounds
                    model: browser.grid
                    currentIndex: -1
                    Keys.onReturnPressed: browser.open(currentIndex)
                    Keys.onEnterPressed: browser.open(currentIndex)
                    Keys.onMenuPressed: browser.itemMenu(currentIndex)
                    ScrollBar.vertical: ScrollBar { width: 8; policy: ScrollBar.AsNeeded }

                    delegate: Item {
                        id: tile
                        required property int index
                        required property var item
                        required property var progress
                        width: grid.cellWidth
                        height: grid.cellHeight
                        ItemCard {
                            objectName: "browseTile" + tile.index
                            width: gridArea.geo.tileWidth
                            height: gridArea.geo.tileHeight
                            item: tile.item
                            progress: tile.progress
                            // The grid is the Tab stop; its current tile alone shows the ring.
                            tabStop: false
                            focusRing: tile.GridView.isCurrentItem && grid.activeFocus
                            onTapped: browser.open(tile.index)
                            onLongPressed: browser.itemMenu(tile.index)
                        }
                    }
                }

                EmptyState {
                    objectName: "browseEmpty"
                    anchors.fill: parent
                    visible: grid.count === 0 && browser.emptyMessage !== ""
                    icon: browser.emptyIcon
                    message: browser.emptyMessage
                    primaryAction: browser.emptyAction === "" ? null
                        : { label: browser.emptyAction, icon: "", onPressed: function() { browser.emptyActionPressed() } }
                }
            }

            // The narrow layout's overlay: a scrim that closes it and the sidebar on the left.
            Rectangle {
                objectName: "browseScrim"
                anchors.fill: parent
                visible: !browser.wide && browser.sidebarOverlay
                color: Theme.c.scrim
                Accessible.role: Accessible.Button
                Accessible.name: T.t("Hide list", "Listeyi gizle")
                TapHandler { onTapped: browser.closeOverlay() }
            }
            Rectangle {
                id: overlayBox
                visible: !browser.wide && browser.sidebarOverlay
                width: 260
                height: parent.height
                color: Theme.c.surface
            }

            ListView {
                id: sidebar
                objectName: "browseSidebar"
                parent: browser.wide ? sideBox : overlayBox
                width: browser.wide ? Math.max(0, browser.sidebarWidth) : 260
                height: parent ? parent.height : 0
                topMargin: 4
                bottomMargin: 4
                clip: true
                visible: browser.sidebarVisible
                boundsBehavior: Flickable.StopAtBounds
                model: screen.browse.side
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: SideTile {
                    required property string rowId
                    required property string name
                    required property int count
                    required property string icon
                    required property bool selected
                    width: sidebar.width
                    rowKey: rowId
                    label: name
                    countValue: count
                    glyph: icon
                    isSelected: selected
                    onTapped: screen.browse.selectCategory(rowId)
                }
            }
        }
    }
}
