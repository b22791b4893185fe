import QtQuick
import Vexo
import Vexo.Nav

// The TV downloads page over its view-model: the title row with the free space, the info line,
// then every section in one list (or the empty message). After each build the focus goes back
// to the row at the last focused place when it left the rows. Back pops the page.
FocusScope {
    id: page
    objectName: "tvDownloadsScreen"
    readonly property alias model: screen

    TvDownloadsScreenModel {
        id: screen
        view: page
        onBuilt: page.keepFocus()
    }
    Component.onCompleted: screen.start()

    Rectangle {
        anchors.fill: parent
        color: Theme.c.bg
    }

    function routeCurrent() {
        const r = Nav.routeOf(page)
        return !r || r.current
    }
    // Whether the first row has taken the focus since the page opened.
    property bool placed: false
    function keepFocus() {
        TvFrame.after(page, () => {
            if (!page.visible || !page.Window.window || !page.routeCurrent())
                return
            // Until then the first row, whatever took the focus meanwhile.
            if (!page.placed)
                screen.resetFocusPlace()
            const key = screen.focusKey()
            if (key === "")
                return
            const focused = TvFocusEngine.focusedTile(page)
            if (page.placed && focused !== null && focused.rowKey !== undefined && screen.isRowKey(focused.rowKey))
                return
            const line = screen.lineOf(key)
            if (line < 0)
                return
            list.positionViewAtIndex(line, ListView.Contain)
            const d = list.itemAtIndex(line)
            if (d && d.tile && TvFocusEngine.focusItem(d.tile))
                page.placed = true
        })
    }

    Column {
        id: body
        x: TvSafeArea.tvSafe.left
        y: TvSafeArea.tvSafe.top
        width: page.width - TvSafeArea.tvSafe.left - TvSafeArea.tvSafe.right
        height: page.height - TvSafeArea.tvSafe.top - TvSafeArea.tvSafe.bottom

        Item {
            width: body.width
            height: Math.max(pageTitle.implicitHeight, free.implicitHeight)
            TvText {
                id: pageTitle
                objectName: "tvDownloadsTitle"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                width: parent.width - free.width - TvScale.px(16)
                tvStyle: "tvTitle"
                elide: Text.ElideRight
                text: T.t("Downloads", "İndirilenler")
                Accessible.role: Accessible.Heading
            }
            Row {
                id: free
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.bottomMargin: TvScale.px(4)
                spacing: TvScale.px(8)
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u26C1"
                    color: Theme.c.textSecondary
                    font.pixelSize: TvScale.px(22)
                    Accessible.ignored: true
                }
                TvText {
                    objectName: "tvDownloadsFree"
                    anchors.verticalCenter: parent.verticalCenter
                    tvStyle: "tvLabel"
                    color: Theme.c.textSecondary
                    text: screen.freeSpace ? screen.freeSpace.text : ""
                }
            }
        }
        Item { width: 1; height: TvScale.px(6) }
        TvText {
            objectName: "tvDownloadsInfo"
            width: body.width
            tvStyle: "tvSecondary"
            wrapMode: Text.Wrap
            text: screen.infoText
        }
        Item { width: 1; height: TvScale.px(16) }
        Item {
            id: rest
            width: body.width
            height: body.height - y

            TvMessage {
                objectName: "tvDownloadsEmpty"
                visible: screen.empty
                anchors.fill: parent
                icon: "\u21E9"
                title: T.t("Nothing downloaded yet", "Henüz bir şey indirilmedi")
                body: T.t("On a movie's page choose Download; on a series, hold OK on an episode. What you download plays here without internet.",
                          "Bir filmin sayfasında İndir'i seçin; dizide bir bölümün üzerinde OK'e basılı tutun. İndirdikleriniz burada internetsiz oynar.")
                Accessible.role: Accessible.AlertMessage
                Accessible.name: title
            }
            TvScrollHint {
                visible: !screen.empty
                anchors.fill: parent
                ListView {
                    id: list
                    objectName: "tvDownloadsList"
                    anchors.fill: parent
                    model: screen.rows
                    cacheBuffer: TvScale.px(900)
                    clip: true
                    interactive: false
                    keyNavigationEnabled: false
                    boundsBehavior: Flickable.StopAtBounds
                    topMargin: TvScale.px(6)
                    bottomMargin: TvScale.px(12)
                    TvFocus.group: true
                    delegate: TvDownloadRow {
                        width: list.width
                        onActivated: (key) => screen.activate(key)
                        onOptions: (key) => screen.openOptions(key)
                        onRowFocused: (key) => screen.rowFocused(key)
                    }
                }
            }
        }
    }
}
