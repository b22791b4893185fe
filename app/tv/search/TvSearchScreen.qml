import QtQuick
import Vexo
import Vexo.Nav

// Finding a channel, movie or series with the remote: the keyboard with the typed text on the
// left, the hits grouped by section on the right. Letters, digits and Backspace of a real
// keyboard or remote type too; channel and page keys jump ten rows.
FocusScope {
    id: page
    objectName: "tvSearchScreen"
    readonly property alias vm: searchModel
    readonly property var safe: TvSafeArea.tvSafe
    readonly property real keyW: TvScale.px(54)
    readonly property real keyGap: TvScale.px(6)

    TvSearchModel {
        id: searchModel
        page: page
    }

    Component.onCompleted: {
        searchModel.start()
        TvFrame.after(page, () => {
            if (page.visible && TvFocusEngine.focusedTile(page) === null)
                TvFocusEngine.focusItem(firstKey.tile)
        })
    }
    Component.onDestruction: searchModel.dispose()

    // Sees every key-down the focused control left alone.
    Keys.onPressed: (event) => {
        event.accepted = searchModel.onKey(event.key, event.text, event.isAutoRepeat)
    }

    Row {
        x: page.safe.left
        y: page.safe.top
        width: page.width - page.safe.left - page.safe.right
        height: page.height - page.safe.top - page.safe.bottom
        spacing: TvScale.px(28)

        // ---- the keyboard
        TvColumn {
            id: keyboardColumn
            width: TvSearchLayout.keyboardWidth(page.keyW, page.keyGap)
            height: parent.height

            Flickable {
                anchors.fill: parent
                contentWidth: width
                contentHeight: keyboard.implicitHeight
                interactive: false
                // The keys fit: the frames of the edge keys (5 px outside them) show whole.
                clip: false

                Column {
                    id: keyboard
                    width: parent.width

                    Row {
                        spacing: TvScale.px(10)
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\u2315"
                            font.pixelSize: TvScale.px(30)
                            color: Theme.c.textSecondary
                            Accessible.ignored: true
                        }
                        TvText {
                            objectName: "tvSearchTitle"
                            anchors.verticalCenter: parent.verticalCenter
                            text: T.t("Search", "Ara")
                            tvStyle: "tvTitle"
                        }
                    }
                    Item { width: 1; height: TvScale.px(14) }
                    Rectangle {
                        id: textBox
                        objectName: "tvSearchTextBox"
                        width: parent.width
                        height: TvScale.px(60)
                        radius: TvScale.px(10)
                        color: Theme.c.surfaceHigher
                        border.width: 1
                        border.color: Theme.c.outline
                        Accessible.role: Accessible.StaticText
                        Accessible.name: T.t("Search text", "Arama metni")
                        Accessible.description: searchModel.typed
                        Accessible.focusable: false
                        TvText {
                            objectName: "tvSearchTyped"
                            visible: searchModel.typed !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            x: TvScale.px(16)
                            width: parent.width - 2 * TvScale.px(16)
                            text: searchModel.typed + "_"
                            tvStyle: "tvTitleSm"
                            font.weight: 700
                            maximumLineCount: 1
                            // The end of a long text stays in sight, with the cursor.
                            elide: Text.ElideLeft
                            Accessible.ignored: true
                        }
                        TvText {
                            objectName: "tvSearchHint"
                            visible: searchModel.typed === ""
                            anchors.verticalCenter: parent.verticalCenter
                            x: TvScale.px(16)
                            width: parent.width - 2 * TvScale.px(16)
                            text: T.t("Pick letters with the remote; results appear as you type.",
                                      "Kumandayla harfleri seçin; sonuçlar siz yazdıkça görünür.")
                            tvStyle: "tvCaption"
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                    }
                    Item { width: 1; height: TvScale.px(16) }

                    // The key rows: one focus group.
                    Column {
                        objectName: "tvSearchKeys"
                        width: parent.width
                        spacing: TvScale.px(6)
                        TvFocus.group: true

                        Repeater {
                            model: 6
                            delegate: Row {
                                id: keyRow
                                required property int index
                                spacing: page.keyGap
                                Repeater {
                                    model: page.vm.letterKeys.slice(keyRow.index * 7, keyRow.index * 7 + 7)
                                    delegate: TvSearchKey {
                                        required property string modelData
                                        required property int index
                                        label: modelData
                                        autofocus: keyRow.index === 0 && index === 0
                                        onActivated: page.vm.type(modelData)
                                        Component.onCompleted: if (keyRow.index === 0 && index === 0) firstKey.tile = tile
                                    }
                                }
                            }
                        }
                        Row {
                            spacing: page.keyGap
                            TvSearchKey {
                                label: T.t("Space", "Boşluk")
                                icon: "\u2423"
                                span: 3
                                onActivated: page.vm.type(" ")
                            }
                            TvSearchKey {
                                label: T.t("Delete last letter", "Son harfi sil")
                                icon: "\u232B"
                                span: 2
                                onActivated: page.vm.backspace()
                            }
                            TvSearchKey {
                                label: T.t("Clear", "Temizle")
                                icon: "\u2715"
                                span: 2
                                onActivated: page.vm.set("")
                            }
                        }
                    }
                }
            }
        }

        // ---- the results
        TvColumn {
            id: resultsColumn
            width: parent.width - keyboardColumn.width - parent.spacing
            height: parent.height

            TvMessage {
                objectName: "tvSearchAccount"
                anchors.fill: parent
                visible: searchModel.view === TvSearchModel.Account
                icon: "\u263A"
                title: T.t("No IPTV account yet", "Henüz IPTV hesabı yok")
                body: T.t("Add your IPTV account to watch live TV, movies and series. You can also play videos from your home network.",
                          "Canlı TV, film ve dizi izlemek için IPTV hesabınızı ekleyin. Ev ağınızdaki videoları da oynatabilirsiniz.")
                TvButton {
                    objectName: "tvSearchAddAccount"
                    primary: true
                    icon: "+"
                    text: T.t("Add IPTV account", "IPTV hesabı ekle")
                    onSelect: TvSetup.open(page)
                }
            }
            TvMessage {
                objectName: "tvSearchPrompt"
                anchors.fill: parent
                visible: searchModel.view === TvSearchModel.Prompt
                icon: "\u2328"
                title: T.t("Search", "Ara")
                body: T.t("Pick letters with the remote; results appear as you type.",
                          "Kumandayla harfleri seçin; sonuçlar siz yazdıkça görünür.")
            }
            TvMessage {
                objectName: "tvSearchLoading"
                anchors.fill: parent
                visible: searchModel.view === TvSearchModel.Loading
                picture: Component {
                    TvBusyRing { width: TvScale.px(48); height: TvScale.px(48); color: Theme.c.accent }
                }
                title: T.t("Loading list", "Liste yükleniyor")
                Accessible.role: Accessible.AlertMessage
                Accessible.name: title
            }
            TvMessage {
                objectName: "tvSearchNoResults"
                anchors.fill: parent
                visible: searchModel.view === TvSearchModel.NoResults
                icon: "\u2298"
                title: T.t("No results found", "Sonuç bulunamadı")
                body: searchModel.noResultsText
                TvButton {
                    objectName: "tvSearchDeleteLast"
                    icon: "\u232B"
                    text: T.t("Delete last letter", "Son harfi sil")
                    onSelect: page.vm.backspace()
                }
            }

            Column {
                objectName: "tvSearchResults"
                anchors.fill: parent
                visible: searchModel.view === TvSearchModel.Hits
                TvText {
                    objectName: "tvSearchJumpHint"
                    text: T.t("CH+ / CH\u2212 jump 10 rows", "CH+ / CH\u2212 10 satır atlar")
                    tvStyle: "tvSecondary"
                }
                Item { width: 1; height: TvScale.px(6) }
                ListView {
                    id: hitList
                    objectName: "tvSearchHits"
                    width: parent.width
                    height: parent.height - y
                    model: page.vm.rows
                    // Rows 1200 px beyond the shown part on both sides are built, so a ten-row
                    // jump finds its target either way (the cache buffer is filled only ahead of
                    // a scroll).
                    displayMarginBeginning: 1200
                    displayMarginEnd: 1200
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    // The focus engine moves the focus; the view must not.
                    keyNavigationEnabled: false
                    delegate: Loader {
                        id: slot
                        required property var model
                        required property string kind
                        width: hitList.width
                        sourceComponent: kind === "hit" ? hitRow : (kind === "header" ? headerRow : moreRow)
                        Component {
                            id: hitRow
                            TvSearchRow {
                                width: slot.width
                                vm: page.vm
                                entry: slot.model
                            }
                        }
                        Component {
                            id: headerRow
                            Item {
                                width: slot.width
                                height: header.implicitHeight + 2 * TvScale.px(8)
                                TvText {
                                    id: header
                                    objectName: "tvSearchSection"
                                    y: TvScale.px(8)
                                    x: 6
                                    text: slot.model.text
                                    font.pixelSize: TvScale.px(20)
                                    font.weight: 700
                                    color: Theme.c.text
                                }
                            }
                        }
                        Component {
                            id: moreRow
                            Item {
                                width: slot.width
                                height: more.implicitHeight + TvScale.px(8)
                                TvText {
                                    id: more
                                    objectName: "tvSearchShowing"
                                    x: 6
                                    width: parent.width - 6 - TvScale.px(8)
                                    text: slot.model.text
                                    font.pixelSize: TvScale.px(16)
                                    lineHeight: 1.35
                                    wrapMode: Text.Wrap
                                    color: Theme.c.textSecondary
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    QtObject {
        id: firstKey
        property Item tile: null
    }
}
