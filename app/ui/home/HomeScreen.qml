import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Controls
import Vexo.Home
import Vexo.Nav
import Vexo.Shell

// The Home tab: the top bar with logo, account line, search and tools; the refresh strip and the
// catalog banners; then the dashboard rows, the search results or the catalog's state.
FocusScope {
    id: screen
    objectName: "homeScreen"
    property bool animationsRunning: true
    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property bool oneLine: windowWidth >= 900 && home.profileActive
    readonly property alias homeModel: home
    readonly property alias searchModel: search

    HomeScreenModel {
        id: home
        view: screen
        windowWidth: screen.windowWidth
        onAccountChanged: search.clearSearch()
    }
    HomeSearchModel {
        id: search
        onClearRequested: {
            field.text = ""
            field.focus = false
        }
        onAutofocusCheck: Qt.callLater(screen.maybeAutofocus)
    }
    // The field takes the focus once per run, normally when the first catalog arrives.
    function maybeAutofocus() {
        if (search.maybeAutofocus(screen))
            field.forceActiveFocus()
    }
    Component.onCompleted: Qt.callLater(screen.maybeAutofocus)

    // The last Tab stop of the screen that had the focus, where it goes back to.
    property Item lastStop: null
    Connections {
        target: screen.Window.window
        function onActiveFocusItemChanged() {
            var f = screen.Window.activeFocusItem
            if (f && f.activeFocusOnTab && screen.holds(f))
                screen.lastStop = f
        }
    }
    function holds(item) {
        for (var p = item; p; p = p.parent)
            if (p === screen)
                return true
        return false
    }
    function restoreFocus() {
        if (lastStop && lastStop.visible && holds(lastStop))
            lastStop.forceActiveFocus(Qt.TabFocusReason)
        else
            screen.forceActiveFocus()
    }

    // Up and Down step through the rows' Tab stops in reading order, staying in the list.
    function stepRows(view, forward, event) {
        var from = Window.activeFocusItem
        var to = from ? from.nextItemInFocusChain(forward) : null
        for (var p = to; p; p = p.parent) {
            if (p === view) {
                to.forceActiveFocus(Qt.TabFocusReason)
                event.accepted = true
                return
            }
        }
        event.accepted = false
    }

    // Shown again (its tab, or back on top after the player): the rows read progress again.
    onVisibleChanged: if (visible) home.rebuild()
    Connections {
        // Looked up again once the screen is in the window (its route is set by then).
        target: screen.Window.window ? Nav.of(screen) : null
        function onRoutesChanged() {
            var nav = Nav.of(screen)
            if (nav && screen.visible && nav.currentRoute === Nav.routeOf(screen))
                home.rebuild()
        }
    }
    CatalogStateModel { id: catalogState }
    CatalogIssueBannersModel {
        id: banners
        showAccountIssue: true
    }

    // --- the top bar

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        y: 8
        height: screen.oneLine || !home.profileActive ? 52 : 52 + 6 + field.height

        Column {
            id: brand
            // From the children's own widths: a width bound back from the column would freeze at
            // the logo's when the account line is still empty.
            width: screen.oneLine ? Math.min(280, Math.ceil(Math.max(logo.implicitWidth, accountMetrics.advanceWidth)))
                                  : bar.width - tools.width - 8
            y: 4
            spacing: 2
            AppLogo {
                id: logo
                size: 26
                wordmark: true
                wordmarkSize: 17
            }
            TextMetrics {
                id: accountMetrics
                font: accountLine.font
                text: accountLine.text
            }
            Label {
                id: accountLine
                objectName: "homeAccountLine"
                width: brand.width
                text: search.accountText
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
                color: search.accountTone === 2 ? Theme.c.danger : search.accountTone === 1 ? Theme.c.warning
                                                                                               : Theme.c.textMuted
            }
        }

        SearchField {
            id: field
            objectName: "homeSearchField"
            visible: home.profileActive
            x: screen.oneLine ? brand.width + 12 : 0
            y: screen.oneLine ? 4 : 52 + 6
            width: screen.oneLine ? bar.width - x - 4 - tools.width : bar.width - 8
            hint: T.t("Search channels & titles", "Kanal, film, dizi ara")
            shortHint: T.t("Search", "Ara")
            onTextChanged: search.text = text
            onSearchChanged: (t) => search.queryChanged(t)
        }

        Row {
            id: tools
            anchors.right: parent.right
            y: 0
            ToolIcon {
                objectName: "homeMultiview"
                visible: home.profileActive
                tip: T.t("Multiview", "Çoklu Ekran")
                contentItem: Label {
                    text: "\u25A6"
                    font.pixelSize: 20
                    color: Theme.c.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: home.tool("multiview")
            }
            ToolIcon {
                objectName: "homeDownloads"
                tip: T.t("Downloads", "İndirilenler")
                glyph: "download_offline"
                onClicked: home.tool("downloads")
            }
            ToolIcon {
                objectName: "homeSettings"
                visible: screen.windowWidth < 600
                glyph: "settings"
                tip: T.t("Settings", "Ayarlar")
                onClicked: home.tool("settings")
            }
            ToolIcon {
                id: moreButton
                objectName: "homeMore"
                tip: T.t("More actions", "Diğer işlemler")
                // Not over the menu's first row once it is open.
                ToolTip.visible: hovered && !moreMenu.visible
                contentItem: Label {
                    text: "\u22EE"
                    font.pixelSize: 22
                    color: Theme.c.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: moreMenu.open()
                Menu {
                    id: moreMenu
                    y: moreButton.height
                    width: Math.max(200, implicitWidth)
                    Instantiator {
                        model: search.menu
                        delegate: MenuItem {
                            required property var modelData
                            id: menuEntry
                            objectName: "homeMenu_" + modelData.value
                            text: modelData.label
                            onTriggered: home.tool(modelData.value)
                            contentItem: Row {
                                spacing: 12
                                ShellGlyph {
                                    objectName: "homeMenuIcon_" + menuEntry.modelData.value
                                    name: menuEntry.modelData.icon
                                    size: 18
                                    width: 22
                                    height: parent.height
                                    color: Theme.c.text
                                }
                                Label {
                                    text: menuEntry.text
                                    color: Theme.c.text
                                    height: parent.height
                                    verticalAlignment: Text.AlignVCenter
                                }
                            }
                        }
                        onObjectAdded: (index, object) => moreMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => moreMenu.removeItem(object)
                    }
                }
            }
        }
    }

    Column {
        id: status
        anchors.top: bar.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        RefreshStrip {
            width: parent.width
            active: catalogState.refreshing
        }
        CatalogIssueBanners {
            width: parent.width
            model: banners
        }
        NewDeviceBanner {
            width: parent.width
        }
    }

    // --- the content

    Item {
        id: content
        anchors.top: status.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        CatalogStateView {
            objectName: "homeState"
            anchors.fill: parent
            visible: !home.hasList && home.catalogStatus !== 0
            model: catalogState
        }

        EmptyState {
            objectName: "homeWelcome"
            anchors.fill: parent
            visible: !home.hasList && home.catalogStatus === 0
            leading: Component {
                AppLogo { size: 72 }
            }
            title: T.t("Welcome to Vexo Player", "Vexo Player uygulamasına hoş geldiniz")
            message: T.t("Add your IPTV account for live TV, movies and series. Home Media plays videos from your own network (DLNA,\u00A0WebDAV,\u00A0FTP,\u00A0SMB).",
                         "Canlı TV, film ve dizi izlemek için IPTV hesabınızı ekleyin. Ev Ağı, kendi ağınızdaki videoları (DLNA,\u00A0WebDAV,\u00A0FTP,\u00A0SMB)\u00A0oynatır.")
            primaryAction: ({
                label: catalogState.primary.label,
                onPressed: function() { catalogState.act("addAccount", screen) }
            })
            secondaryAction: ({
                label: catalogState.secondary.label,
                onPressed: function() { catalogState.act("homeMedia", screen) }
            })
        }

        ListView {
            id: dashboard
            objectName: "homeDashboard"
            anchors.fill: parent
            keyNavigationEnabled: false
            // No current row: a row never takes the focus for the list, the Tab stops inside do.
            currentIndex: -1
            Keys.onUpPressed: (event) => screen.stepRows(dashboard, false, event)
            Keys.onDownPressed: (event) => screen.stepRows(dashboard, true, event)
            visible: home.hasList && !search.searching
            clip: true
            bottomMargin: 24
            spacing: 18
            model: home.rows
            header: SectionCards {
                width: dashboard.width
                entries: home.sectionCards
                onChosen: (i) => home.openCard(i)
            }
            delegate: HomeRowView {
                required property var modelData
                required property int index
                width: dashboard.width
                row: modelData
                rowIndex: index
                tileWidth: home.tileWidth
                channelTileWidth: home.channelTileWidth
                stripHeight: home.stripHeight
                onOpened: (i) => home.open(index, i)
                onActionsAsked: (i) => home.showActions(index, i)
                onHeaderAction: (id) => home.action(index, id)
                onChipChosen: (key) => home.chooseChip(key)
                onFocusTaken: Qt.callLater(screen.restoreFocus)
            }
        }

        ListView {
            id: results
            objectName: "homeResults"
            anchors.fill: parent
            keyNavigationEnabled: false
            // No current row: a row never takes the focus for the list, the Tab stops inside do.
            currentIndex: -1
            Keys.onUpPressed: (event) => screen.stepRows(results, false, event)
            Keys.onDownPressed: (event) => screen.stepRows(results, true, event)
            visible: home.hasList && search.searching && search.anything
            clip: true
            bottomMargin: 24
            spacing: 18
            model: search.resultRows
            delegate: HomeRowView {
                required property var modelData
                required property var strip
                required property int index
                width: results.width
                row: modelData
                cardModel: strip
                rowIndex: index
                tileWidth: home.tileWidth
                channelTileWidth: home.channelTileWidth
                stripHeight: home.stripHeight
                onOpened: (i) => search.open(index, i, screen)
                onActionsAsked: (i) => search.showActions(index, i, screen)
                onHeaderAction: (id) => search.seeAll(modelData.section)
                onFocusTaken: Qt.callLater(screen.restoreFocus)
            }
        }

        // New results come in a few cards a frame.
        FrameAnimation {
            running: search.resultRows.pending
            onTriggered: search.resultRows.step()
        }

        EmptyState {
            objectName: "homeNoResults"
            anchors.fill: parent
            visible: home.hasList && search.searching && !search.anything
            icon: "\u2205"
            message: T.t("No results found", "Sonuç bulunamadı")
            primaryAction: ({
                label: T.t("Clear", "Temizle"),
                onPressed: function() { search.clearSearch() }
            })
        }
    }

    // --- the section cards above the rows

    component SectionCards: Item {
        id: cards
        property var entries: []
        signal chosen(int index)
        readonly property real cardWidth: (width - 32 - 3 * 8) / 4
        readonly property real unit: width / 4 - 8
        readonly property bool showIcon: unit >= 120
        readonly property real iconSize: unit >= 150 ? 20 : 18
        readonly property real sideMargin: unit >= 150 ? 10 : unit >= 120 ? 8 : 10
        height: 16 + 64 + 12
        Row {
            x: 16
            y: 16
            spacing: 8
            Repeater {
                model: cards.entries
                Button {
                    required property var modelData
                    required property int index
                    objectName: "homeCard" + index
                    width: cards.cardWidth
                    height: 64
                    leftPadding: cards.sideMargin
                    rightPadding: cards.sideMargin
                    onClicked: cards.chosen(index)
                    background: Rectangle {
                        radius: 14
                        color: parent.down ? Theme.c.surfaceHigher : parent.hovered ? Theme.c.surfaceHigh : Theme.c.surface
                        border.width: parent.visualFocus ? 3 : 1
                        border.color: parent.visualFocus ? Theme.c.focus : Theme.c.divider
                    }
                    contentItem: Item {
                        implicitHeight: 48
                        Rectangle {
                            id: iconTile
                            visible: cards.showIcon
                            anchors.verticalCenter: parent.verticalCenter
                            width: visible ? cards.iconSize + 2 * (cards.unit >= 150 ? 6 : 4) : 0
                            height: width
                            radius: 8
                            color: Theme.c.accentSoft
                            ShellGlyph {
                                anchors.centerIn: parent
                                name: modelData.icon
                                size: cards.iconSize
                                color: Theme.c.accent
                            }
                        }
                        Column {
                            anchors.left: iconTile.right
                            anchors.leftMargin: cards.showIcon ? (cards.unit >= 150 ? 10 : 8) : 0
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Label {
                                width: parent.width
                                text: modelData.title
                                font.pixelSize: 14
                                font.weight: Font.Bold
                                elide: Text.ElideRight
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                color: Theme.c.text
                            }
                            Label {
                                objectName: "homeCardSubtitle" + index
                                width: parent.width
                                text: modelData.subtitle
                                font.pixelSize: 12
                                elide: Text.ElideRight
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                color: Theme.c.textMuted
                            }
                        }
                    }
                }
            }
        }
    }
}
