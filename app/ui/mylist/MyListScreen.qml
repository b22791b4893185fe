import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.MyList
import Vexo.Shell

// The My List tab: the list strips (or the folder menu when narrow), search, sort and the edit
// toggle, then the poster grid or the edit list of the chosen list.
FocusScope {
    id: screen
    objectName: "myListScreen"
    readonly property bool wide: width >= 600
    readonly property alias myList: list

    MyListModel {
        id: list
        view: screen
        onSearchCleared: {
            search.text = ""
            screen.forceActiveFocus()
        }
    }
    CatalogStateModel {
        id: catalogState
        noAccountMessage: T.t("Add an IPTV account to save favorites and your own folders.",
                              "Favorileri ve kendi klasörlerinizi kaydetmek için bir IPTV hesabı ekleyin.")
    }
    CatalogStateModel {
        id: noAccount
        status: 0
        noAccountMessage: catalogState.noAccountMessage
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }

    CatalogLoading {
        anchors.fill: parent
        visible: !list.hasUser && list.catalogStatus === 1
        message: catalogState.loadingText
    }
    CatalogStateView {
        objectName: "myListNoAccount"
        anchors.fill: parent
        visible: !list.hasUser && list.catalogStatus !== 1
        model: noAccount
    }

    Column {
        id: page
        anchors.fill: parent
        visible: list.hasUser

        Item {
            id: toolbar
            width: parent.width
            height: 56
            Row {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 8
                spacing: 6

                // Narrow: the current list's name opens the list menu.
                Button {
                    id: folderButton
                    objectName: "myListFolderMenu"
                    visible: !screen.wide
                    height: 48
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    ToolTip.text: T.t("Choose Folder", "Klasör Seç")
                    ToolTip.visible: hovered
                    contentItem: Row {
                        spacing: 4
                        Label {
                            width: Math.min(implicitWidth, 160)
                            anchors.verticalCenter: parent.verticalCenter
                            text: list.currentName
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.c.text
                            font.weight: Font.DemiBold
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\u25BE"
                            color: Theme.c.textSecondary
                        }
                    }
                    onClicked: folderMenu.open()
                    Menu {
                        id: folderMenu
                        objectName: "myListFolderMenuPopup"
                        y: folderButton.height
                        Repeater {
                            model: list.menuEntries
                            delegate: MenuItem {
                                required property var modelData
                                objectName: "myListMenu_" + (modelData.divider ? "divider" : modelData.id)
                                height: modelData.divider ? 9 : 48
                                enabled: !modelData.divider
                                onTriggered: if (!modelData.divider) list.pick(modelData.id)
                                contentItem: Item {
                                    implicitWidth: entryRow.implicitWidth
                                    implicitHeight: modelData.divider ? 9 : 48
                                    Rectangle {
                                        visible: !!modelData.divider
                                        anchors.centerIn: parent
                                        width: parent.width
                                        height: 1
                                        color: Theme.c.divider
                                    }
                                    Row {
                                        id: entryRow
                                        visible: !modelData.divider
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 8
                                        Text {
                                            width: 16
                                            text: modelData.checked ? "\u2713" : ""
                                            color: Theme.c.accent
                                            font.pixelSize: 14
                                        }
                                        ShellGlyph {
                                            visible: !!modelData.icon
                                            name: modelData.icon || ""
                                            size: 16
                                            color: Theme.c.textSecondary
                                        }
                                        Text {
                                            text: modelData.name || ""
                                            color: Theme.c.text
                                            font.pixelSize: 14
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                SearchField {
                    id: search
                    objectName: "myListSearch"
                    width: parent.width - (folderButton.visible ? folderButton.width + 6 : 0) - sort.width - edit.width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    hint: T.t("Search My List", "Listemde ara")
                    autofocus: false
                    onTextChanged: list.searchText = text
                }
                SortButton {
                    id: sort
                    objectName: "myListSort"
                    anchors.verticalCenter: parent.verticalCenter
                    mode: list.sortMode
                    onSelected: (mode) => list.sortMode = mode
                }
                ToolIcon {
                    id: edit
                    objectName: "myListEdit"
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: list.editing ? "check" : "edit"
                    tip: list.editing ? T.t("Done editing", "Düzenlemeyi bitir") : T.t("Edit / reorder", "Düzenle / sırala")
                    highlighted: list.editing
                    onClicked: list.toggleEdit()
                }
            }
        }

        RefreshStrip {
            width: parent.width
            active: catalogState.refreshing
        }

        Item {
            width: parent.width
            height: page.height - toolbar.height - 2

            // The strips, wide only.
            ListView {
                id: strips
                objectName: "myListStrips"
                visible: screen.wide
                width: screen.wide ? 220 : 0
                height: parent.height
                clip: true
                model: list.strips
                // The strip that had the keys; a rebuilt list gives them back to the strip of
                // that key (the list hands its current row the focus on every rebuild).
                property string focusKey: ""
                function refocus(loader) {
                    var rows = strips.contentItem.children
                    for (var i = 0; i < rows.length; ++i) {
                        var tile = rows[i].item
                        if (tile && tile.visible && tile.activeFocusOnTab && tile.objectName === strips.focusKey) {
                            tile.forceActiveFocus()
                            return
                        }
                    }
                    if (loader.item && loader.item.activeFocusOnTab)
                        loader.item.forceActiveFocus()
                }
                delegate: Loader {
                    id: stripLoader
                    required property var modelData
                    width: strips.width
                    sourceComponent: modelData.divider ? stripDivider : stripTile
                    property var row: modelData
                    onActiveFocusChanged: if (activeFocus && Window.activeFocusItem === stripLoader) Qt.callLater(strips.refocus, stripLoader)
                }
            }
            Component {
                id: stripDivider
                Item {
                    height: 13
                    Rectangle { anchors.centerIn: parent; width: parent.width - 24; height: 1; color: Theme.c.divider }
                }
            }
            Component {
                id: stripTile
                FolderTile {
                    width: strips.width
                    row: parent ? parent.row : ({})
                    onActiveFocusChanged: if (activeFocus) strips.focusKey = objectName
                    onTapped: list.pick(row.id)
                    onMenuRequested: list.folderMenu(row.id)
                }
            }
            Rectangle {
                id: divider
                visible: screen.wide
                x: strips.width
                width: 1
                height: parent.height
                color: Theme.c.divider
            }

            Item {
                id: content
                x: screen.wide ? strips.width + 1 : 0
                width: parent.width - x
                height: parent.height

                CatalogStateView {
                    objectName: "myListCatalogState"
                    anchors.fill: parent
                    visible: list.catalogEmpty
                    model: catalogState
                }
                EmptyState {
                    objectName: "myListNoResults"
                    anchors.fill: parent
                    visible: !list.catalogEmpty && list.tiles.length === 0 && list.queryActive
                    icon: "\u2298"
                    message: T.t("No results", "Sonuç yok")
                    primaryAction: ({
                        label: "\u2715  " + T.t("Clear", "Temizle"),
                        onPressed: function() { list.clearSearch() }
                    })
                }
                EmptyState {
                    objectName: "myListEmpty"
                    anchors.fill: parent
                    visible: !list.catalogEmpty && list.tiles.length === 0 && !list.queryActive
                    // An open folder: the folder glyph of the views (the fonts have no emoji).
                    icon: "\u25A4"
                    message: T.t("This folder is empty.\nLong-press a channel, movie or series and choose \"Add to My List\" to add it here.",
                                 "Bu klasör boş.\nKanal, film veya dizilere uzun basıp \"Listeme ekle\" diyerek buraya ekleyebilirsiniz.")
                }

                MyListEditView {
                    objectName: "myListEditView"
                    anchors.fill: parent
                    visible: !list.catalogEmpty && list.tiles.length > 0 && list.editing
                    model: list
                }

                GridView {
                    id: grid
                    objectName: "myListGrid"
                    readonly property var geo: { list.gridColumnSetting; return list.geometry(width, height) }
                    anchors.fill: parent
                    visible: !list.catalogEmpty && list.tiles.length > 0 && !list.editing
                    clip: true
                    leftMargin: geo.left
                    topMargin: geo.top
                    rightMargin: geo.right
                    bottomMargin: geo.bottom
                    cellWidth: geo.tileWidth + geo.spacing
                    cellHeight: geo.tileHeight + geo.spacing
                    cacheBuffer: 0
                    model: list.tiles
                    delegate: Item {
                        required property var modelData
                        required property int index
                        width: grid.cellWidth
                        height: grid.cellHeight
                        ItemCard {
                            objectName: "myListTile" + index
                            width: grid.geo.tileWidth
                            height: grid.geo.tileHeight
                            item: modelData.item
                            progress: modelData.progress
                            onTapped: list.open(index)
                            onLongPressed: list.itemMenu(index)
                        }
                    }
                }
            }
        }
    }
}
