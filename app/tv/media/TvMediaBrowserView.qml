import QtQuick
import Vexo

// The folders of an opened server or disk: the path, the view button, the hint, the poster scan
// and outside lines, then the listing as rows or 2:3 tiles. A new listing builds its list afresh
// and brings the focus to the folder the user came up out of (else the first entry).
FocusScope {
    id: browserView
    property var browser: null
    readonly property bool gridMode: browser ? browser.grid : false
    // Room around the grid for its tiles' frames and zoom, beyond what each tile leaves itself.
    readonly property real gridRoom: 8
    // Steps of the last reveal (a look after a frame each): the benchmark reads it.
    property int revealSteps: 0

    Column {
        id: header
        width: parent.width
        spacing: TvScale.px(8)

        Row {
            width: parent.width
            spacing: TvScale.px(14)
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u25A3"
                color: Theme.c.textSecondary
                font.pixelSize: TvScale.px(28)
                Accessible.ignored: true
            }
            TvText {
                objectName: "tvMediaPath"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - TvScale.px(42) - (viewButton.visible ? viewButton.width + parent.spacing : 0) - parent.spacing
                tvStyle: "tvTitle"
                elide: Text.ElideRight
                maximumLineCount: 1
                text: browserView.browser ? browserView.browser.path : ""
            }
            TvButton {
                id: viewButton
                objectName: "tvMediaView"
                visible: browserView.browser ? browserView.browser.canSwitchView : false
                anchors.verticalCenter: parent.verticalCenter
                icon: browserView.gridMode ? "\u2630" : "\u25A6"
                text: browserView.browser ? browserView.browser.viewLabel : ""
                onSelect: browserView.browser.toggleView()
            }
        }
        TvText {
            width: parent.width
            tvStyle: "tvCaption"
            elide: Text.ElideRight
            text: browserView.browser ? browserView.browser.hint : ""
        }
        Row {
            objectName: "tvPostersScan"
            visible: browserView.browser ? browserView.browser.scanText !== "" : false
            spacing: TvScale.px(10)
            TvBusyRing { anchors.verticalCenter: parent.verticalCenter; color: Theme.c.textSecondary }
            TvText {
                objectName: "tvPostersScanText"
                anchors.verticalCenter: parent.verticalCenter
                tvStyle: "tvCaption"
                text: browserView.browser ? browserView.browser.scanText : ""
            }
        }
        TvText {
            objectName: "tvRemoteActiveOutside"
            visible: browserView.browser ? browserView.browser.outside : false
            tvStyle: "tvCaption"
            text: "\u2641 " + T.t("Connected from outside", "Dışarıdan bağlı")
        }
    }

    Item {
        id: area
        anchors.top: header.bottom
        anchors.topMargin: TvScale.px(12)
        anchors.bottom: parent.bottom
        width: parent.width
        readonly property string phase: browserView.browser ? browserView.browser.phase : "busy"

        TvBusyRing {
            objectName: "tvMediaBusy"
            visible: area.phase === "busy"
            anchors.centerIn: parent
            width: TvScale.px(44)
            height: TvScale.px(44)
            color: Theme.c.textSecondary
        }
        TvMessage {
            id: failure
            objectName: "tvMediaError"
            visible: area.phase === "error"
            anchors.fill: parent
            icon: "\u26A0"
            title: T.t("Couldn't reach this server.", "Bu sunucuya ulaşılamadı.")
            Accessible.role: Accessible.AlertMessage
            Accessible.name: title
            TvButton {
                id: retryButton
                objectName: "tvMediaRetry"
                icon: "\u21BB"
                text: T.t("Try again", "Tekrar dene")
                onSelect: browserView.browser.retry()
            }
            onVisibleChanged: if (visible) TvFrame.after(retryButton, () => TvFocusEngine.focusItem(retryButton))
        }
        TvText {
            objectName: "tvMediaEmpty"
            visible: area.phase === "empty"
            anchors.centerIn: parent
            tvStyle: "tvMuted"
            text: T.t("This folder is empty.", "Bu klasör boş.")
        }
        Loader {
            id: listLoader
            objectName: "tvMediaListing"
            anchors.fill: parent
            // The grid reaches past the area by the room its tiles' frames need.
            anchors.leftMargin: browserView.gridMode ? -browserView.gridRoom : 0
            anchors.rightMargin: browserView.gridMode ? -browserView.gridRoom : 0
            active: area.phase === "list"
            sourceComponent: browserView.gridMode ? gridView : listView
        }
    }

    // The reveal: the target entry takes the focus once it is built; until then, at most `tries`
    // jumps to where its row should be (about a third down the screen).
    function revealIn(view, columns, target, tries) {
        if (!view || !browserView.visible)
            return
        ++browserView.revealSteps
        const item = view.itemAtIndex(target)
        if (item && item.tile.activeFocus)
            return
        if (item) {
            TvFocusEngine.focusItem(item.tile)
            return
        }
        if (tries <= 0 || view.count === 0)
            return
        const rows = Math.ceil(view.count / columns)
        const row = Math.floor(target / columns)
        const largest = Math.max(0, view.contentHeight - view.height)
        const offset = Math.max(0, Math.min(largest, (largest + view.height) / rows * row - view.height / 3))
        view.contentY = view.originY + offset
        TvFrame.after(view, () => browserView.revealIn(view, columns, target, tries - 1))
    }
    function startReveal(view, columns) {
        if (!browserView.browser || !browserView.browser.reveal)
            return
        const target = Math.max(0, browserView.browser.focusIndex)
        browserView.revealSteps = 0
        TvFrame.after(view, () => browserView.revealIn(view, columns, target, 4))
    }

    Component {
        id: listView
        ListView {
            id: rows
            objectName: "tvMediaList"
            clip: true
            model: browserView.browser ? browserView.browser.entries : null
            cacheBuffer: height / 2
            boundsBehavior: Flickable.StopAtBounds
            // The focus engine moves the focus; the view must not.
            keyNavigationEnabled: false
            interactive: false
            TvFocus.group: true
            delegate: TvMediaEntryRow {
                width: rows.width
                browser: browserView.browser
            }
            Component.onCompleted: browserView.startReveal(rows, 1)
        }
    }
    Component {
        id: gridView
        GridView {
            id: tiles
            objectName: "tvMediaGrid"
            readonly property real inner: width - 2 * browserView.gridRoom
            readonly property int columns: browserView.browser ? browserView.browser.columnsFor(inner / TvScale.factor) : 3
            clip: true
            model: browserView.browser ? browserView.browser.entries : null
            leftMargin: browserView.gridRoom
            rightMargin: browserView.gridRoom
            header: Item { width: 1; height: browserView.gridRoom }
            footer: Item { width: 1; height: browserView.gridRoom }
            cellWidth: Math.floor(inner / columns)
            cellHeight: cellWidth / (browserView.browser ? browserView.browser.cellRatioFor(inner / TvScale.factor, columns) : 0.5)
            // Half a screen of tiles built ahead of what shows.
            cacheBuffer: height / 2
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            interactive: false
            TvFocus.group: true
            delegate: TvMediaEntryTile {
                width: tiles.cellWidth
                height: tiles.cellHeight
                browser: browserView.browser
            }
            Component.onCompleted: browserView.startReveal(tiles, columns)
        }
    }
}
