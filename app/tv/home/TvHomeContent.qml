import QtQuick
import Vexo

// The content column of the home: a panel for no account, loading, error and empty, else the
// ready view (header, banners, Recently Watched, filter chips and the tab's list).
Item {
    id: homeContent
    property Item home: null
    readonly property var vm: home ? home.vm : null
    readonly property var panel: vm ? vm.panel : ({})
    readonly property bool ready: vm ? vm.status === 4 : false

    // Before the focus comes in from the menu by an ordinary move: the lines it may land on.
    function prepareFocusIn() {
        if (favorites.visible)
            favorites.fill()
    }

    // ---- the four panels
    TvMessage {
        id: panelView
        objectName: "tvHomePanel." + (homeContent.panel.kind || "")
        anchors.fill: parent
        visible: !homeContent.ready
        icon: homeContent.panel.icon || ""
        title: homeContent.panel.title || ""
        body: homeContent.panel.body || ""
        picture: homeContent.panel.kind === "welcome" ? logoPicture : (homeContent.panel.kind === "loading" ? spinnerPicture : null)
        Accessible.role: homeContent.panel.kind === "loading" ? Accessible.AlertMessage : Accessible.Pane
        Accessible.name: title

        Repeater {
            model: homeContent.ready ? [] : (homeContent.panel.buttons || [])
            delegate: Item {
                id: slot
                required property var modelData
                required property int index
                width: button.width
                height: button.height
                Keys.onPressed: (event) => {
                    if (slot.index > 0 && event.key === Qt.Key_Left) {
                        TvFocusEngine.move(button, TvFocusEngine.Left)
                        event.accepted = true
                    }
                }
                TvButton {
                    id: button
                    objectName: slot.modelData.key
                    primary: slot.modelData.primary
                    icon: slot.modelData.icon
                    text: slot.modelData.label
                    TvFocus.label: slot.index === 0 ? "home.panel" : ""
                    onSelect: homeContent.home.act(slot.modelData.id)
                }
            }
        }
    }
    Component {
        id: logoPicture
        AppLogo { size: TvScale.px(88); wordmark: false }
    }
    Component {
        id: spinnerPicture
        TvBusyRing { width: TvScale.px(56); height: TvScale.px(56); color: Theme.c.accent }
    }

    // ---- the ready view
    Item {
        id: readyView
        objectName: "tvHomeReady"
        anchors.fill: parent
        visible: homeContent.ready

        Column {
            id: above
            width: parent.width
            spacing: 0

            // Header: profile, count, the spinner and status line while loading, the key hint.
            Item {
                objectName: "tvHomeHeader"
                width: parent.width
                height: Math.max(TvScale.px(40), hint.visible ? hint.height : 0)
                Row {
                    id: headLeft
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: TvScale.px(12)
                    TvText {
                        objectName: "tvHomeProfile"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, hint.visible ? TvScale.px(360) : readyView.width / 2)
                        text: homeContent.vm ? homeContent.vm.profileName : ""
                        tvStyle: "tvTitleSm"
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    TvText {
                        objectName: "tvHomeCount"
                        anchors.verticalCenter: parent.verticalCenter
                        text: homeContent.vm ? String(homeContent.vm.count) : ""
                        tvStyle: "tvCaption"
                    }
                    TvBusyRing {
                        visible: homeContent.vm ? homeContent.vm.loadingHeader : false
                        anchors.verticalCenter: parent.verticalCenter
                        width: TvScale.px(20)
                        height: TvScale.px(20)
                        color: Theme.c.accent
                    }
                    TvText {
                        objectName: "tvHomeStatusLine"
                        visible: homeContent.vm ? homeContent.vm.loadingHeader && homeContent.vm.statusLine !== "" : false
                        anchors.verticalCenter: parent.verticalCenter
                        text: homeContent.vm ? homeContent.vm.statusLine : ""
                        tvStyle: "tvSecondary"
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }
                TvText {
                    id: hint
                    objectName: "tvHomeKeyHint"
                    visible: text !== ""
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - headLeft.width - TvScale.px(16)
                    horizontalAlignment: Text.AlignRight
                    text: homeContent.vm ? homeContent.vm.keyHint : ""
                    tvStyle: "tvSecondary"
                    // Narrow beside a long profile name: a second line, never a cut hint.
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            Item { width: 1; height: TvScale.px(12) }

            Repeater {
                model: homeContent.vm ? homeContent.vm.banners : []
                delegate: TvBanner {
                    id: banner
                    required property var modelData
                    objectName: "tvHomeBanner." + modelData.id
                    width: readyView.width
                    icon: modelData.icon
                    title: modelData.title
                    text: modelData.text
                    actions: [
                        TvButton {
                            objectName: "tvHomeBannerButton." + banner.modelData.id
                            text: banner.modelData.button
                            onSelect: homeContent.home.act(banner.modelData.action)
                        }
                    ]
                }
            }

            TvHomeRecentRow {
                visible: homeContent.vm ? homeContent.vm.showRecent : false
                width: readyView.width
                home: homeContent.home
            }

            // The watch filter of Movies and Series.
            Item {
                objectName: "tvHomeFilterChips"
                visible: homeContent.vm ? homeContent.vm.showFilterChips : false
                width: parent.width
                height: visible ? TvScale.px(58) : 0
                Row {
                    height: TvScale.px(48)
                    spacing: TvScale.px(8)
                    TvFocus.group: true
                    Accessible.name: T.t("Watched status", "İzlenme durumu")
                    Repeater {
                        model: [
                            { value: 0, name: "all", label: T.t("All", "Tümü") },
                            { value: 1, name: "unwatched", label: T.t("Unwatched", "İzlenmeyenler") },
                            { value: 2, name: "watched", label: T.t("Watched", "İzlenenler") }
                        ]
                        delegate: Item {
                            id: chipSlot
                            required property var modelData
                            required property int index
                            width: chip.implicitWidth + TvScale.px(8)
                            height: TvScale.px(48)
                            Keys.onPressed: (event) => {
                                if (chipSlot.index > 0 && event.key === Qt.Key_Left) {
                                    TvFocusEngine.move(chip, TvFocusEngine.Left)
                                    event.accepted = true
                                }
                            }
                            TvChip {
                                id: chip
                                objectName: "tvWatchFilter." + chipSlot.modelData.name
                                anchors.centerIn: parent
                                height: TvScale.px(40)
                                text: chipSlot.modelData.label
                                selected: homeContent.vm ? homeContent.vm.watchFilter === chipSlot.modelData.value : false
                                TvFocus.enabled: homeContent.vm ? homeContent.vm.contentFocused : false
                                onSelect: homeContent.vm.setWatchFilter(chipSlot.modelData.value)
                            }
                        }
                    }
                }
            }
        }

        Item {
            id: listArea
            anchors.top: above.bottom
            anchors.bottom: parent.bottom
            width: parent.width

            TvMessage {
                objectName: "tvHomeEmptyList"
                anchors.fill: parent
                visible: homeContent.vm ? homeContent.vm.listKind === "empty" : false
                readonly property var message: homeContent.vm ? homeContent.vm.emptyList : ({})
                icon: message.icon || ""
                title: message.title || ""
                body: message.body || ""
            }

            ListView {
                id: channelList
                objectName: "tvHomeChannels"
                height: parent.height
                // A hidden view keeps its width (one never shown takes the first): the category
                // column comes and goes with the tab, and a new width would lay out again every
                // row kept for the switch back.
                property bool shownOnce: false
                onVisibleChanged: if (visible) shownOnce = true
                Binding on width {
                    value: listArea.width
                    when: channelList.visible || !channelList.shownOnce
                    restoreMode: Binding.RestoreNone
                }
                visible: homeContent.vm ? homeContent.vm.listKind === "channels" : false
                model: homeContent.vm ? homeContent.vm.channels : null
                // Room above the first row for its focus frame.
                // (the frame's 5 px and the row's zoom)
                header: Item { width: 1; height: 8 }
                cacheBuffer: TvScale.px(1200)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // The focus engine moves the focus; the view must not.
                keyNavigationEnabled: false
                delegate: TvHomeChannelRow {
                    width: channelList.width
                    home: homeContent.home
                    listName: "channels"
                }
                Connections {
                    target: homeContent.vm
                    // Rows start at 0 below the header, which stands above the origin.
                    function onScrollToRow(index) {
                        const offset = homeContent.vm.jumpOffset(index, homeContent.vm.rowExtent, channelList.height,
                                                                 channelList.count * homeContent.vm.rowExtent)
                        // A reveal still scrolling to the row the jump left would take the list back.
                        TvReveal.stop(channelList)
                        channelList.contentY = offset <= 0 ? channelList.originY : offset
                    }
                }
            }

            // One grid per poster tab: the hidden ones keep their tiles for the switch back.
            Repeater {
                model: homeContent.vm ? [
                    { tab: TvHomeModel.Movies, tiles: homeContent.vm.moviePosters },
                    { tab: TvHomeModel.Series, tiles: homeContent.vm.seriesPosters },
                    { tab: TvHomeModel.Watched, tiles: homeContent.vm.watchedPosters }
                ] : []
                delegate: GridView {
                    id: posterGrid
                    required property var modelData
                    objectName: "tvHomePosters"
                    // Room on the left and the top for the focus frames of the first row and column.
                    // The frame's 5 px and the tile's zoom: 8 px left part of it outside.
                    readonly property real frameRoom: TvScale.px(18)
                    x: -frameRoom
                    height: parent.height
                    property bool shownOnce: false
                    onVisibleChanged: if (visible) shownOnce = true
                    Binding on width {
                        value: listArea.width + posterGrid.frameRoom
                        when: posterGrid.visible || !posterGrid.shownOnce
                        restoreMode: Binding.RestoreNone
                    }
                    leftMargin: frameRoom
                    // A header, not a margin: the focus reveal scrolls to the content's origin.
                    header: Item { width: 1; height: posterGrid.frameRoom }
                    visible: homeContent.vm.listKind === "posters" && homeContent.vm.tab === modelData.tab
                    model: modelData.tiles
                    cellWidth: (width - frameRoom) / 5
                    cellHeight: (cellWidth - TvScale.px(14)) * 1.5 + TvScale.px(14)
                    cacheBuffer: TvScale.px(1200)
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    // The focus engine moves the focus; the view must not.
                    keyNavigationEnabled: false
                    delegate: TvHomePoster {
                            width: posterGrid.cellWidth - TvScale.px(14)
                        height: width * 1.5
                        home: homeContent.home
                        listName: "posters"
                    }
                }
            }

            TvHomeFavorites {
                id: favorites
                anchors.fill: parent
                visible: homeContent.vm ? homeContent.vm.listKind === "favorites" : false
                home: homeContent.home
            }
        }
    }
}
