import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Home
import Vexo.Nav
import Vexo.Shell

// The history page: Recently Watched with select mode and Clear all, and Watched.
FocusScope {
    id: screen
    objectName: "historyScreen"
    property bool watched: false
    readonly property alias historyModel: history

    HistoryModel {
        id: history
        view: screen
        watchedTab: screen.watched
    }
    CatalogStateModel {
        id: catalogState
        // Loading while the catalog loads, else the no-account form.
        status: history.catalogStatus === 1 ? 1 : 0
    }
    // The page has its route only once the navigator has placed it.
    Component.onCompleted: Qt.callLater(history.guardRoute, screen)

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        ToolButton {
            id: back
            objectName: "historyBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 22
            ToolTip.text: T.t("Back", "Geri")
            ToolTip.visible: hovered
            onClicked: Nav.of(screen) && Nav.of(screen).maybePop()
        }
        Label {
            objectName: "historyTitle"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: actions.left
            anchors.verticalCenter: parent.verticalCenter
            text: history.title
            font.pixelSize: 22
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            color: Theme.c.text
            Accessible.role: Accessible.Heading
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            visible: history.hasUser && !history.watchedTab
            Button {
                objectName: "historySelectAll"
                visible: history.selecting
                flat: true
                text: history.allSelected ? T.t("None", "Hiçbiri") : T.t("Select All", "Tümünü Seç")
                onClicked: history.selectAll()
            }
            ToolButton {
                objectName: "historyRemove"
                visible: history.selecting
                enabled: history.selectedCount > 0
                contentItem: ShellGlyph { name: "remove_circle"; size: 20; color: parent.enabled ? Theme.c.text : Theme.c.disabledFg }
                ToolTip.text: T.t("Remove selected", "Seçilenleri kaldır")
                ToolTip.visible: hovered
                onClicked: history.removeSelected()
            }
            ToolButton {
                objectName: "historyDone"
                visible: history.selecting
                ToolTip.text: T.t("Done selecting", "Seçimi bitir")
                ToolTip.visible: hovered
                contentItem: ShellGlyph { name: "close"; size: 20; color: Theme.c.text }
                onClicked: history.doneSelecting()
            }
            Button {
                objectName: "historySelect"
                visible: !history.selecting
                enabled: history.tiles.length > 0
                flat: true
                text: T.t("Select", "Seç")
                onClicked: history.startSelecting()
            }
            Button {
                objectName: "historyClearAll"
                visible: !history.selecting
                enabled: history.tiles.length > 0
                flat: true
                text: T.t("Clear all", "Tümünü temizle")
                onClicked: history.clearAll()
            }
        }
    }

    // The two tabs, hidden in select mode.
    Row {
        id: tabs
        objectName: "historyTabs"
        visible: history.hasUser && !history.selecting
        anchors.top: bar.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        height: visible ? 40 : 0
        Repeater {
            model: [T.t("Recently Watched", "Son İzlenenler"), T.t("Watched", "İzlediklerim")]
            Button {
                required property string modelData
                required property int index
                objectName: "historyTab" + index
                width: Math.min(200, (screen.width - 48) / 2)
                text: modelData
                checkable: true
                checked: history.watchedTab === (index === 1)
                highlighted: checked
                onClicked: history.watchedTab = (index === 1)
            }
        }
    }

    Item {
        id: body
        anchors.top: tabs.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        CatalogStateView {
            anchors.fill: parent
            visible: !history.hasUser
            model: catalogState
        }

        EmptyState {
            objectName: "historyEmpty"
            anchors.fill: parent
            visible: history.hasUser && history.tiles.length === 0
            icon: history.watchedTab ? "\u2713" : "\u21BA"
            title: history.watchedTab ? T.t("Nothing Watched Yet", "Henüz İzlenen Yok") : ""
            message: history.watchedTab
                     ? T.t("Movies and series you watch to the end or mark as watched appear here.",
                           "Sonuna kadar izlediğiniz ya da izlendi olarak işaretlediğiniz film ve diziler burada görünür.")
                     : T.t("Nothing watched recently", "Son izlenen yok")
            primaryAction: history.watchedTab ? null : ({
                label: "\u2190  " + T.t("Back", "Geri"),
                onPressed: function() { Nav.of(screen) && Nav.of(screen).maybePop() }
            })
        }

        GridView {
            id: grid
            objectName: "historyGrid"
            readonly property var geo: { history.gridColumnSetting; return history.geometry(width, height) }
            anchors.fill: parent
            visible: history.hasUser && history.tiles.length > 0
            clip: true
            leftMargin: geo.left
            topMargin: geo.top
            rightMargin: geo.right
            bottomMargin: geo.bottom
            cellWidth: geo.tileWidth + geo.spacing
            cellHeight: geo.tileHeight + geo.spacing
            // Watched tiles are not kept once scrolled out.
            cacheBuffer: 0
            model: history.tiles
            delegate: Item {
                required property var modelData
                required property int index
                width: grid.cellWidth
                height: grid.cellHeight
                ItemCard {
                    objectName: "historyTile" + index
                    width: grid.geo.tileWidth
                    height: grid.geo.tileHeight
                    item: modelData.item
                    subtitle: modelData.subtitle
                    progress: modelData.progress
                    selected: modelData.selected
                    onTapped: history.tap(index)
                    onLongPressed: history.longPress(index)
                }
            }
        }
    }
}
