import QtQuick
import Vexo
import Vexo.Nav

// Home Media on the TV: the saved servers and disks, "Scan network" and "Add manually", what a
// scan found that is not saved yet; an opened server shows its folders in place of the list.
FocusScope {
    id: page
    objectName: "tvServerScreen"
    readonly property alias model: screen

    TvServerScreenModel {
        id: screen
        view: page
        onFocusRequested: (node) => page.focusNode(node)
    }
    Component.onCompleted: {
        screen.start()
        TvFrame.after(page, () => {
            screen.guardBack()
            page.focusNode(screen.saved.length > 0 ? "server-" + screen.saved[0].id : "tvServerScan")
        })
    }

    function find(item, name) {
        if (item.objectName === name && item.visible)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var hit = find(item.children[i], name)
            if (hit)
                return hit
        }
        return null
    }
    function focusNode(name) {
        TvFrame.after(page, () => {
            const node = page.find(page, name)
            if (node)
                TvFocusEngine.focusItem(node)
        })
    }

    Column {
        id: listPage
        visible: !screen.browsing
        x: TvSafeArea.tvSafe.left
        y: TvSafeArea.tvSafe.top
        width: page.width - TvSafeArea.tvSafe.left - TvSafeArea.tvSafe.right
        height: page.height - TvSafeArea.tvSafe.top - TvSafeArea.tvSafe.bottom
        spacing: TvScale.px(14)

        TvText {
            objectName: "tvServerTitle"
            tvStyle: "tvTitle"
            text: T.t("Home Media", "Ev Ağı")
        }
        TvText {
            tvStyle: "tvCaption"
            text: T.t("OK to open · Back to go up", "Açmak için OK · Yukarı çıkmak için Geri")
        }
        Row {
            id: actions
            spacing: TvScale.px(16)
            TvFocus.group: true
            TvButton {
                objectName: "tvServerScan"
                icon: "\u2315"
                text: T.t("Scan network", "Ağı tara")
                onSelect: screen.scan()
            }
            TvButton {
                objectName: "tvServerAddManual"
                icon: "\u2328"
                text: T.t("Add manually", "Elle ekle")
                onSelect: screen.addManual()
            }
            Row {
                visible: screen.scanning
                anchors.verticalCenter: parent.verticalCenter
                spacing: TvScale.px(10)
                TvBusyRing { anchors.verticalCenter: parent.verticalCenter; color: Theme.c.textSecondary }
                TvText {
                    objectName: "tvServerScanning"
                    anchors.verticalCenter: parent.verticalCenter
                    tvStyle: "tvSecondary"
                    text: T.t("Scanning your network…", "Ağınız taranıyor…")
                }
            }
            TvText {
                objectName: "tvServerNoNew"
                visible: screen.showNoNew
                anchors.verticalCenter: parent.verticalCenter
                width: listPage.width - x
                tvStyle: "tvSecondary"
                wrapMode: Text.Wrap
                text: T.t("No new server found: everything on the network may already be added.",
                          "Yeni sunucu bulunamadı: ağdakilerin hepsi zaten ekli olabilir.")
            }
        }
        Item {
            width: listPage.width
            height: listPage.height - y
            TvMessage {
                objectName: "tvServerEmpty"
                visible: screen.empty
                anchors.fill: parent
                icon: "\u25A4"
                title: T.t("No saved servers yet", "Henüz kayıtlı sunucu yok")
                body: screen.emptyBody
                Accessible.role: Accessible.AlertMessage
                Accessible.name: title
            }
            TvScrollHint {
                visible: !screen.empty
                anchors.fill: parent
                Flickable {
                    id: rows
                    anchors.fill: parent
                    contentWidth: width
                    contentHeight: rowColumn.implicitHeight
                    clip: true
                    interactive: false
                    // Room for the focused row's frame and zoom: the disk rows span the width.
                    Column {
                        id: rowColumn
                        width: rows.width - TvScale.px(48)
                        x: TvScale.px(24)
                        topPadding: TvScale.px(12)
                        bottomPadding: TvScale.px(12)
                        spacing: TvScale.px(12)
                        Repeater {
                            model: screen.saved
                            Row {
                                spacing: TvScale.px(12)
                                TvFocusable {
                                    id: rowTile
                                    objectName: "server-" + modelData.id
                                    width: rowColumn.width - (modelData.disk ? 0 : editButton.width + removeButton.width + 2 * TvScale.px(12))
                                    radius: TvScale.px(12)
                                    focusScale: 1.02
                                    text: modelData.name
                                    onSelect: screen.open(modelData.id)
                                    Rectangle {
                                        implicitHeight: rowLine.implicitHeight + 2 * TvScale.px(14)
                                        anchors.fill: parent
                                        radius: TvScale.px(12)
                                        color: Theme.c.surface
                                        Row {
                                            id: rowLine
                                            x: TvScale.px(18)
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: parent.width - 2 * TvScale.px(18)
                                            spacing: TvScale.px(14)
                                            Text {
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: modelData.disk ? "\u26C1" : "\u25A4"
                                                color: Theme.c.textSecondary
                                                font.pixelSize: TvScale.px(26)
                                                Accessible.ignored: true
                                            }
                                            Column {
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: rowLine.width - TvScale.px(40) - tags.width - rowLine.spacing
                                                TvText {
                                                    width: parent.width
                                                    tvStyle: "tvHeading"
                                                    elide: Text.ElideRight
                                                    text: modelData.name
                                                }
                                                TvText {
                                                    objectName: "tvServerLine-" + modelData.id
                                                    width: parent.width
                                                    tvStyle: "tvSecondary"
                                                    elide: Text.ElideRight
                                                    text: modelData.line
                                                }
                                            }
                                            Row {
                                                id: tags
                                                anchors.verticalCenter: parent.verticalCenter
                                                spacing: TvScale.px(8)
                                                TvServerBadge {
                                                    objectName: "tvRemoteTag-" + modelData.id
                                                    visible: modelData.reach !== ""
                                                    text: "\u2641 " + modelData.reach
                                                }
                                                TvServerBadge { text: modelData.badge }
                                            }
                                        }
                                    }
                                }
                                TvButton {
                                    id: editButton
                                    objectName: "tvServerEdit-" + modelData.id
                                    visible: !modelData.disk
                                    anchors.verticalCenter: parent.verticalCenter
                                    icon: "\u270E"
                                    text: T.t("Edit", "Düzenle")
                                    onSelect: screen.edit(modelData.id)
                                }
                                TvButton {
                                    id: removeButton
                                    objectName: "tvServerRemove-" + modelData.id
                                    visible: !modelData.disk
                                    anchors.verticalCenter: parent.verticalCenter
                                    icon: "\u2716"
                                    text: T.t("Remove", "Çıkar")
                                    onSelect: screen.remove(modelData.id)
                                }
                            }
                        }
                        TvText {
                            objectName: "tvServerFoundHeading"
                            visible: screen.found.length > 0
                            topPadding: TvScale.px(10)
                            tvStyle: "tvHeadline"
                            text: screen.foundHeading
                        }
                        Repeater {
                            model: screen.found
                            TvFocusable {
                                objectName: "found-" + modelData.id
                                width: rowColumn.width
                                radius: TvScale.px(12)
                                focusScale: 1.02
                                text: modelData.line
                                onSelect: screen.addAndOpen(modelData.id)
                                Rectangle {
                                    implicitHeight: foundLine.implicitHeight + 2 * TvScale.px(14)
                                    anchors.fill: parent
                                    radius: TvScale.px(12)
                                    color: Theme.c.surface
                                    Row {
                                        id: foundLine
                                        x: TvScale.px(18)
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - 2 * TvScale.px(18)
                                        spacing: TvScale.px(14)
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: modelData.dlna ? "\u002B" : "\u2192"
                                            color: Theme.c.textSecondary
                                            font.pixelSize: TvScale.px(26)
                                            Accessible.ignored: true
                                        }
                                        TvText {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: foundLine.width - TvScale.px(40) - foundBadge.width - 2 * foundLine.spacing - (checkingRow.visible ? checkingRow.width + foundLine.spacing : 0)
                                            tvStyle: "tvLabel"
                                            elide: Text.ElideRight
                                            text: modelData.line
                                        }
                                        Row {
                                            id: checkingRow
                                            visible: modelData.checking
                                            anchors.verticalCenter: parent.verticalCenter
                                            spacing: TvScale.px(8)
                                            TvBusyRing { anchors.verticalCenter: parent.verticalCenter; color: Theme.c.textSecondary }
                                            TvText {
                                                objectName: "tvRemoteChecking"
                                                anchors.verticalCenter: parent.verticalCenter
                                                tvStyle: "tvSecondary"
                                                text: T.t("Checking for outside access…", "Dışarıdan erişim kontrol ediliyor…")
                                            }
                                        }
                                        TvServerBadge {
                                            id: foundBadge
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: modelData.badge
                                        }
                                    }
                                }
                            }
                        }
                        Item { width: 1; height: TvScale.px(40) }
                    }
                }
            }
        }
    }

    // The open server's folders.
    TvMediaBrowserView {
        objectName: "tvServerBrowser"
        visible: screen.browsing
        browser: screen.browser
        x: TvSafeArea.tvSafe.left
        y: TvSafeArea.tvSafe.top
        width: page.width - TvSafeArea.tvSafe.left - TvSafeArea.tvSafe.right
        height: page.height - TvSafeArea.tvSafe.top - TvSafeArea.tvSafe.bottom
    }
}
