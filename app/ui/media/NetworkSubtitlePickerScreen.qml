import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Media

// The page on which a subtitle file is picked on a home media server. Its model decides what
// is listed; this file only lays the rows out.
FocusScope {
    id: page
    objectName: "networkSubtitlePicker"
    property NetworkSubtitlePicker picker: null
    readonly property string mode: picker ? picker.mode : "servers"
    readonly property bool loading: !picker || picker.loading
    readonly property bool failed: !!picker && !picker.loading && picker.failed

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
            objectName: "subPickerBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 22
            ToolTip.text: T.t("Back", "Geri")
            ToolTip.visible: hovered
            Accessible.name: T.t("Back", "Geri")
            onClicked: if (page.picker) page.picker.back()
        }
        Column {
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            Label {
                objectName: "subPickerTitle"
                width: parent.width
                text: T.t("Pick a Subtitle", "Altyazı Seç")
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Theme.c.text
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
            }
            Label {
                objectName: "subPickerVideo"
                width: parent.width
                text: page.picker ? page.picker.videoTitle : ""
                font.pixelSize: 13
                color: Theme.c.textSecondary
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }

    ListView {
        id: crumbs
        objectName: "subPickerCrumbs"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: visible ? 28 : 0
        visible: page.mode !== "servers"
        orientation: ListView.Horizontal
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.picker ? page.picker.crumbs : []
        onCountChanged: positionViewAtEnd()
        delegate: Row {
            required property string modelData
            required property int index
            height: crumbs.height
            spacing: 4
            ShellGlyph {
                anchors.verticalCenter: parent.verticalCenter
                visible: index > 0
                name: "chevron_right"
                size: 16
                color: Theme.c.textSecondary
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: modelData
                font.pixelSize: 13
                color: index === crumbs.count - 1 ? Theme.c.text : Theme.c.textSecondary
                rightPadding: 4
            }
        }
    }

    Item {
        id: body
        anchors.top: crumbs.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            objectName: "subPickerLoading"
            anchors.centerIn: parent
            running: visible
            visible: page.loading
        }

        EmptyState {
            objectName: "subPickerError"
            anchors.fill: parent
            visible: page.failed
            icon: "\u2601"
            title: T.t("Couldn't reach this server.", "Bu sunucuya ulaşılamadı.")
            message: page.picker ? page.picker.errorText : ""
            primaryAction: ({ label: T.t("Retry", "Yeniden dene"), onPressed: function() { page.picker.retry() } })
        }

        // The saved servers.
        EmptyState {
            objectName: "subPickerNoServers"
            anchors.fill: parent
            visible: !page.loading && !page.failed && page.mode === "servers" && serverList.count === 0
            icon: "\u2261"
            message: T.t("No home servers yet. Add one in Home Media.", "Henüz ev sunucusu yok. Ev Ağı'ndan ekleyin.")
        }
        ListView {
            id: serverList
            objectName: "subPickerServers"
            anchors.fill: parent
            visible: !page.loading && !page.failed && page.mode === "servers" && count > 0
            clip: true
            model: page.picker && page.mode === "servers" ? page.picker.servers : []
            delegate: PickerRow {
                required property var modelData
                objectName: "subServer" + modelData.id
                width: serverList.width
                glyph: "dns"
                title: modelData.name
                lines: 1
                chevron: true
                onClicked: page.picker.openServer(modelData.id)
            }
        }

        // A folder of an SMB, WebDAV or FTP server.
        EmptyState {
            objectName: "subPickerNoFiles"
            anchors.fill: parent
            visible: !page.loading && !page.failed && page.mode === "folder" && itemList.count === 0
            icon: "\u2298"
            message: T.t("No subtitle files here.", "Burada altyazı dosyası yok.")
        }
        ListView {
            id: itemList
            objectName: "subPickerItems"
            anchors.fill: parent
            visible: !page.loading && !page.failed && page.mode === "folder" && count > 0
            clip: true
            model: page.picker && page.mode === "folder" ? page.picker.items : []
            delegate: PickerRow {
                required property var modelData
                required property int index
                readonly property bool folder: modelData.kind === "folder"
                readonly property bool vobSub: modelData.kind === "vobsub"
                objectName: (folder ? "subFolder" : "subFile") + modelData.name
                width: itemList.width
                enabled: !vobSub
                glyph: folder ? "folder" : vobSub ? "subtitles_off" : "subtitles"
                glyphColor: folder || modelData.best ? Theme.c.accent : Theme.c.textSecondary
                title: modelData.name
                detail: vobSub ? T.t("A picture subtitle (VobSub): this player can't load it",
                                     "Görüntü altyazısı (VobSub): bu oynatıcı yükleyemez")
                               : modelData.best ? T.t("Best match", "En uygun") : ""
                detailColor: modelData.best ? Theme.c.accent : Theme.c.textMuted
                chevron: folder
                onClicked: folder ? page.picker.enter(index) : page.picker.pick(index)
            }
        }

        // A DLNA server: its captions of the video, the same device saved otherwise, the hint.
        Flickable {
            id: dlna
            objectName: "subPickerDlna"
            anchors.fill: parent
            visible: !page.loading && !page.failed && page.mode === "dlna"
            clip: true
            contentHeight: dlnaColumn.height + 16
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: dlnaColumn
                width: dlna.width
                Repeater {
                    model: page.picker && page.mode === "dlna" ? page.picker.captions : []
                    PickerRow {
                        required property var modelData
                        required property int index
                        objectName: "subCaption" + modelData.name
                        width: dlnaColumn.width
                        glyph: "subtitles"
                        title: modelData.name
                        detail: T.t("The subtitle the server links to this video", "Sunucunun bu videoya bağladığı altyazı")
                        onClicked: page.picker.pickCaption(index)
                    }
                }
                Label {
                    objectName: "subTwinHeading"
                    visible: twinRows.count > 0
                    width: parent.width
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 16
                    bottomPadding: 4
                    text: T.t("The same device, with its files", "Aynı cihaz, dosyalarıyla")
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    color: Theme.c.accentText
                    Accessible.role: Accessible.Heading
                }
                Repeater {
                    id: twinRows
                    model: page.picker && page.mode === "dlna" ? page.picker.twins : []
                    PickerRow {
                        required property var modelData
                        objectName: "subTwin" + modelData.id
                        width: dlnaColumn.width
                        glyph: modelData.type === "dlna" ? "cast" : modelData.type === "webdav" ? "cloud"
                             : modelData.type === "smb" ? "folder_shared" : "storage"
                        title: modelData.name
                        detail: modelData.label
                        lines: 1
                        chevron: true
                        onClicked: page.picker.openTwin(modelData.id)
                    }
                }
                Item {
                    objectName: "subDlnaHint"
                    visible: twinRows.count === 0
                    width: parent.width
                    height: visible ? hintText.implicitHeight + 32 : 0
                    ShellGlyph {
                        id: hintIcon
                        x: 16
                        y: 16
                        name: "info"
                        size: 22
                        color: Theme.c.textSecondary
                    }
                    Label {
                        id: hintText
                        anchors.left: hintIcon.right
                        anchors.leftMargin: 16
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        y: 16
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: Theme.c.textSecondary
                        text: T.t("DLNA can't list subtitle files: only a .srt named exactly like the video comes with it (it loads by itself). To pick any subtitle file, add this device as SMB or WebDAV too (Home Media \u203A Add).",
                                  "DLNA altyazı dosyalarını listeleyemez: yalnız videoyla birebir aynı adlı .srt onunla gelir (kendiliğinden yüklenir). İstediğiniz altyazı dosyasını seçmek için bu cihazı SMB ya da WebDAV ile de ekleyin (Ev Ağı \u203A Ekle).")
                    }
                }
                Rectangle {
                    objectName: "subPickerDivider"
                    visible: page.picker && (page.picker.hasOnline || page.picker.hasDevice)
                    x: 16
                    width: parent.width - 32
                    height: visible ? 1 : 0
                    color: Theme.c.divider
                }
                PickerRow {
                    objectName: "subPickOnline"
                    visible: !!page.picker && page.picker.hasOnline
                    width: dlnaColumn.width
                    glyph: "search"
                    title: T.t("Search the internet", "İnternette ara")
                    lines: 1
                    onClicked: page.picker.pickOnline()
                }
                PickerRow {
                    objectName: "subPickDevice"
                    visible: !!page.picker && page.picker.hasDevice
                    width: dlnaColumn.width
                    glyph: "folder"
                    title: T.t("Load subtitle file…", "Dosyadan altyazı yükle…")
                    lines: 1
                    onClicked: page.picker.pickDevice()
                }
            }
        }
    }

    component PickerRow: ItemDelegate {
        id: row
        property string glyph
        property color glyphColor: Theme.c.textSecondary
        property string title
        property string detail
        property color detailColor: Theme.c.textMuted
        property int lines: 2
        property bool chevron: false
        height: visible ? Math.max(56, texts.implicitHeight + 20) : 0
        text: title
        Accessible.name: title
        contentItem: Item {
            opacity: row.enabled ? 1 : 0.5
            ShellGlyph {
                id: lead
                x: 8
                width: 24
                anchors.verticalCenter: parent.verticalCenter
                name: row.glyph
                size: 22
                color: row.glyphColor
            }
            Column {
                id: texts
                anchors.left: lead.right
                anchors.leftMargin: 16
                anchors.right: trail.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                Label {
                    width: parent.width
                    text: row.title
                    font.pixelSize: 15
                    color: Theme.c.text
                    wrapMode: Text.Wrap
                    maximumLineCount: row.lines
                    elide: Text.ElideRight
                }
                Label {
                    width: parent.width
                    visible: row.detail.length > 0
                    text: row.detail
                    font.pixelSize: 12
                    color: row.detailColor
                    wrapMode: Text.Wrap
                }
            }
            ShellGlyph {
                id: trail
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: row.chevron ? implicitWidth : 0
                visible: row.chevron
                name: "chevron_right"
                size: 22
                color: Theme.c.textSecondary
            }
        }
    }
}
