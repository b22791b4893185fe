import QtQuick
import Vexo
import Vexo.Nav

// "My Devices" on the TV over its view-model: the title, "Refresh devices" (first focus) with the
// spinner while the watch is busy, the body of the page's state, the devices as rows of one card,
// and the footer. Rows that go take the focus with them: it is placed again after the next frame.
FocusScope {
    id: page
    objectName: "tvDevicesScreen"
    readonly property alias model: screen

    TvDevicesScreenModel {
        id: screen
        view: page
        onRowsChanged: page.keepFocus()
    }
    Component.onCompleted: screen.start()

    Rectangle {
        anchors.fill: parent
        color: Theme.c.bg
    }

    // The device row whose button last had the focus.
    property int lastRow: -1
    function keepFocus() {
        TvFrame.after(page, () => {
            if (!page.visible || !page.Window.window)
                return
            const r = Nav.routeOf(page)
            if (r && !r.current)
                return
            if (TvFocusEngine.focusedTile(page) !== null)
                return
            // The row that took the removed one's place, else the one above it, else Refresh.
            for (let i = Math.min(page.lastRow, list.count - 1); i >= 0; --i) {
                list.positionViewAtIndex(i, ListView.Contain)
                const d = list.itemAtIndex(i)
                if (d && d.button && TvFocusEngine.focusItem(d.button))
                    return
            }
            if (list.headerItem)
                list.headerItem.focusRefresh()
        })
    }

    ListView {
        id: list
        objectName: "tvDevicesList"
        x: TvSafeArea.tvSafe.left
        y: 0
        width: page.width - TvSafeArea.tvSafe.left - TvSafeArea.tvSafe.right
        height: page.height
        topMargin: TvSafeArea.tvSafe.top
        bottomMargin: TvSafeArea.tvSafe.bottom
        // The list spans the page's height, so it needs no clip: rows scroll off the screen's
        // edge, and the focus frame of a tile at the safe area's side shows whole.
        clip: false
        interactive: false
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: TvScale.px(900)
        TvFocus.group: true
        model: screen.devices

        header: Column {
            id: head
            width: list.width
            spacing: 0
            function focusRefresh() { TvFocusEngine.focusItem(refreshButton) }

            TvText {
                objectName: "tvDevicesTitle"
                width: parent.width
                tvStyle: "tvTitle"
                text: T.t("My Devices", "Cihazlarım")
                Accessible.role: Accessible.Heading
            }
            TvText {
                width: parent.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: T.t("Devices using this IPTV account", "Bu IPTV hesabını kullanan cihazlar")
            }
            Item { width: 1; height: TvScale.px(18) }
            Row {
                spacing: TvScale.px(14)
                TvButton {
                    id: refreshButton
                    objectName: "tvDevicesRefresh"
                    icon: "\u21BB"
                    text: T.t("Refresh devices", "Cihazları yenile")
                    autofocus: true
                    onSelect: screen.refresh()
                }
                TvBusyRing {
                    objectName: "tvDevicesBusy"
                    visible: screen.busy
                    anchors.verticalCenter: parent.verticalCenter
                    width: TvScale.px(18)
                    height: TvScale.px(18)
                    color: Theme.c.accent
                }
            }
            Item { width: 1; height: TvScale.px(18) }

            // No account on this TV.
            TvCard {
                objectName: "tvDevicesNoAccount"
                visible: screen.body === "noAccount"
                width: parent.width
                spacing: TvScale.px(14)
                TvText {
                    width: parent.width
                    tvStyle: "tvHeading"
                    wrapMode: Text.Wrap
                    text: T.t("Add an IPTV account to see the devices using it.",
                              "Kullanan cihazları görmek için bir IPTV hesabı ekleyin.")
                }
                TvButton {
                    objectName: "tvDevicesAdd"
                    icon: "+"
                    primary: true
                    text: T.t("Add IPTV account", "IPTV hesabı ekle")
                    onSelect: screen.addAccount()
                }
            }
            TvCard {
                objectName: "tvDevicesPublic"
                visible: screen.body === "publicList"
                width: parent.width
                TvText {
                    width: parent.width
                    tvStyle: "tvHeading"
                    wrapMode: Text.Wrap
                    text: T.t("This M3U list is public: its link has no login or key, so sync and the device list aren't available with it.",
                              "Bu M3U listesi herkese açık: bağlantısında giriş bilgisi ya da anahtar yok, bu yüzden eşitleme ve cihaz listesi bu listeyle kullanılamaz.")
                }
            }
            TvCard {
                objectName: "tvDevicesPreparing"
                visible: screen.body === "preparing"
                width: parent.width
                Row {
                    spacing: TvScale.px(14)
                    TvBusyRing {
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.c.accent
                    }
                    TvText {
                        anchors.verticalCenter: parent.verticalCenter
                        tvStyle: "tvHeading"
                        text: T.t("Preparing", "Hazırlanıyor")
                        // A status line: screen readers announce it without breaking in.
                        Accessible.role: Accessible.StatusBar
                        Accessible.name: text
                    }
                }
            }

            // The list: the error above the cards, then the alerts.
            TvText {
                objectName: "tvDevicesError"
                visible: screen.errorText !== ""
                width: parent.width
                bottomPadding: TvScale.px(14)
                tvStyle: "tvMuted"
                color: Theme.c.warning
                wrapMode: Text.Wrap
                text: screen.errorText
            }
            TvCard {
                objectName: "tvDevicesAlerts"
                visible: screen.alerts.length > 0
                width: parent.width
                spacing: TvScale.px(10)
                TvText {
                    width: parent.width
                    tvStyle: "tvHeading"
                    text: T.t("New Device on Your Account", "Hesabınızda Yeni Cihaz")
                }
                Repeater {
                    model: screen.alerts
                    Row {
                        required property var modelData
                        required property int index
                        objectName: "tvDevicesAlert." + index
                        spacing: TvScale.px(10)
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.glyph
                            color: Theme.c.accentSoft
                            font.pixelSize: TvScale.px(20)
                            Accessible.ignored: true
                        }
                        TvText {
                            objectName: "tvDevicesAlertText"
                            anchors.verticalCenter: parent.verticalCenter
                            tvStyle: "tvLabel"
                            text: modelData.text
                        }
                    }
                }
                Item { width: 1; height: TvScale.px(4) }
                TvButton {
                    objectName: "tvDevicesDismissAll"
                    icon: "\u2713\u2713"
                    text: T.t("Dismiss all", "Tümünü kapat")
                    onSelect: screen.dismissAll()
                }
            }
        }

        delegate: Item {
            id: row
            required property var modelData
            required property int index
            readonly property bool first: index === 0
            readonly property bool last: index === list.count - 1
            objectName: "tvDevice-" + modelData.key
            readonly property Item button: modelData.isThis ? null : remove
            width: list.width
            height: content.implicitHeight + (first ? TvScale.px(18) : TvScale.px(8)) + (last ? TvScale.px(18) + TvScale.px(16) : TvScale.px(8))

            // One card for all rows: each row draws its part of it.
            Rectangle {
                anchors.fill: parent
                anchors.bottomMargin: row.last ? TvScale.px(16) : 0
                color: Theme.c.surface
                radius: row.first || row.last ? TvScale.px(12) : 0
                TvSurface.color: color
                Rectangle {
                    visible: !row.first && row.last
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    height: TvScale.px(12)
                    color: parent.color
                }
                Rectangle {
                    visible: row.first && !row.last
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: TvScale.px(12)
                    color: parent.color
                }
            }
            Item {
                id: content
                x: TvScale.px(18)
                y: row.first ? TvScale.px(18) : TvScale.px(8)
                width: parent.width - 2 * TvScale.px(18)
                implicitHeight: Math.max(texts.implicitHeight, end.implicitHeight)
                height: implicitHeight
                TvSurface.color: Theme.c.surface

                Text {
                    id: glyph
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: TvScale.px(34)
                    text: row.modelData.glyph
                    color: Theme.c.textSecondary
                    font.pixelSize: TvScale.px(24)
                    Accessible.ignored: true
                }
                Column {
                    id: texts
                    anchors.left: glyph.right
                    anchors.right: end.left
                    anchors.rightMargin: TvScale.px(14)
                    anchors.verticalCenter: parent.verticalCenter
                    TvText {
                        objectName: "tvDeviceLabel"
                        width: parent.width
                        tvStyle: "tvLabel"
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        text: row.modelData.label
                    }
                    TvText {
                        objectName: "tvDeviceDetail"
                        width: parent.width
                        tvStyle: "tvSecondary"
                        elide: Text.ElideRight
                        text: row.modelData.detail
                    }
                }
                Item {
                    id: end
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: row.modelData.isThis ? badge.width : remove.implicitWidth
                    implicitHeight: row.modelData.isThis ? badge.height : remove.implicitHeight
                    width: implicitWidth
                    height: implicitHeight
                    Rectangle {
                        id: badge
                        objectName: "tvDeviceThis"
                        visible: row.modelData.isThis
                        width: badgeText.implicitWidth + 2 * TvScale.px(12)
                        height: badgeText.implicitHeight + 2 * TvScale.px(6)
                        radius: TvScale.px(8)
                        color: Theme.c.selectedFill
                        border.width: 2
                        border.color: Theme.c.accent
                        TvText {
                            id: badgeText
                            anchors.centerIn: parent
                            tvStyle: "tvCaption"
                            font.weight: Font.DemiBold
                            text: T.t("This device", "Bu cihaz")
                        }
                    }
                    TvButton {
                        id: remove
                        objectName: "tvDeviceRemove-" + row.modelData.key
                        visible: !row.modelData.isThis
                        anchors.right: parent.right
                        icon: "\u2716"
                        text: T.t("Remove from list", "Listeden kaldır")
                        onSelect: screen.remove(row.modelData.key)
                        onFocusedChanged: if (focused) page.lastRow = row.index
                    }
                }
            }
        }

        footer: Item {
            width: list.width
            height: note.implicitHeight + TvScale.px(12)
            TvText {
                id: note
                objectName: "tvDevicesFooter"
                y: TvScale.px(12)
                width: parent.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: T.t("Don't recognize a device? Change your password with your IPTV provider; devices using the old password stop syncing. Only the device type, model and approximate time are shown. No IP address or location is collected.",
                          "Tanımadığınız bir cihaz mı var? IPTV sağlayıcınızda şifrenizi değiştirin; eski şifreyi kullanan cihazların eşitlemesi durur. Yalnızca cihaz türü, modeli ve yaklaşık saat gösterilir; IP adresi veya konum toplanmaz.")
            }
        }
    }
}
