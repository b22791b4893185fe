import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Nav
import Vexo.Servers

// The folders and files of one saved server: breadcrumb, grid or list, the error and empty
// views, and the fetch dialog of a file that must be copied before it plays. The rules live in
// ServerBrowserModel.
FocusScope {
    id: screen
    objectName: "serverBrowserScreen"
    // The saved server (a MediaConnection value).
    property var server: null
    readonly property alias browser: vm

    ServerBrowserModel {
        id: vm
        view: screen
    }
    Component.onCompleted: if (screen.server !== null) vm.setServerValue(screen.server)

    // Back goes up a folder first (the model guards the route); at the top the page closes.
    function goBack() {
        if (!vm.back()) {
            var nav = Nav.of(screen)
            if (nav)
                nav.maybePop()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }

    Item {
        id: bar
        width: parent.width
        height: 64
        ToolButton {
            id: backButton
            objectName: "serverBrowserBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: vm.picking ? "\u2715" : "\u2190"
            font.pixelSize: 22
            ToolTip.text: vm.picking ? T.t("Cancel", "Vazgeç") : T.t("Back", "Geri")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: vm.picking ? vm.endPicking() : screen.goBack()
        }
        Column {
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: actions.left
            anchors.verticalCenter: parent.verticalCenter
            Label {
                objectName: "serverBrowserTitle"
                width: parent.width
                text: vm.title
                font.pixelSize: 20
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Row {
                visible: vm.outsideActive && !vm.picking
                spacing: 4
                ShellGlyph { name: "public"; size: 12; color: Theme.c.textSecondary }
                Label {
                    text: T.t("Connected from outside", "Dışarıdan bağlı")
                    color: Theme.c.textSecondary
                    font.pixelSize: 12
                }
            }
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Button {
                objectName: "serverBrowserSelectAll"
                visible: vm.picking
                enabled: vm.count > 0
                flat: true
                text: T.t("Select All", "Tümünü Seç")
                onClicked: vm.selectAll()
            }
            Button {
                objectName: "serverBrowserSelect"
                visible: !vm.picking && vm.canSelect
                flat: true
                text: T.t("Select", "Seç")
                onClicked: vm.startPicking()
            }
            ToolButton {
                objectName: "serverBrowserViewSwitch"
                visible: !vm.picking
                enabled: vm.canSwitchView
                text: vm.grid ? "\u2630" : "\u25A6"
                font.pixelSize: 18
                ToolTip.text: vm.grid ? T.t("List view", "Liste görünümü") : T.t("Grid view", "Izgara görünümü")
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                onClicked: vm.toggleView()
            }
            Button {
                objectName: "serverBrowserManageFiles"
                visible: vm.canManageFiles && !vm.filesView && !vm.picking
                enabled: !vm.loading
                flat: true
                text: T.t("Manage Files", "Dosyaları Yönet")
                onClicked: vm.manageFiles()
            }
            Button {
                objectName: "serverBrowserMediaView"
                visible: vm.filesView && !vm.picking
                enabled: !vm.loading
                flat: true
                text: T.t("Media view", "Medya görünümü")
                onClicked: vm.mediaView()
            }
            ToolButton {
                objectName: "serverBrowserRefresh"
                visible: !vm.picking
                enabled: !vm.loading
                text: "\u27F3"
                font.pixelSize: 18
                ToolTip.text: T.t("Refresh", "Yenile")
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                onClicked: vm.refresh()
            }
        }
    }

    ListView {
        id: crumbRow
        objectName: "serverBrowserCrumbs"
        anchors.top: bar.bottom
        x: 16
        width: parent.width - 32
        height: vm.crumbs.length > 1 ? 28 : 0
        visible: vm.crumbs.length > 1
        orientation: ListView.Horizontal
        clip: true
        model: vm.crumbs
        delegate: Row {
            required property string modelData
            required property int index
            spacing: 4
            Label {
                text: modelData
                color: index === vm.crumbs.length - 1 ? Theme.c.text : Theme.c.textSecondary
                font.pixelSize: 13
            }
            Label {
                visible: index < vm.crumbs.length - 1
                text: " \u203A "
                color: Theme.c.textSecondary
                font.pixelSize: 13
            }
        }
    }

    Item {
        id: body
        anchors.top: crumbRow.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: vm.picking ? pickBar.top : parent.bottom

        BusyIndicator {
            objectName: "serverBrowserLoading"
            anchors.centerIn: parent
            visible: vm.loading
            running: visible
        }
        EmptyState {
            objectName: "serverBrowserError"
            anchors.fill: parent
            visible: !vm.loading && vm.failed
            icon: "\u2601"
            title: vm.errorTitle
            message: vm.errorText
            primaryAction: ({ label: T.t("Retry", "Yeniden dene"), onPressed: function() { vm.retry() } })
            secondaryAction: vm.crumbs.length > 1 ? { label: T.t("Back", "Geri"), onPressed: function() { vm.goUp() } } : null
        }
        EmptyState {
            objectName: "serverBrowserEmpty"
            anchors.fill: parent
            visible: !vm.loading && !vm.failed && vm.count === 0
            icon: "\u25A4"
            message: T.t("This folder is empty.", "Bu klasör boş.")
        }

        GridView {
            id: grid
            objectName: "serverBrowserGrid"
            anchors.fill: parent
            anchors.margins: 12
            visible: !vm.loading && !vm.failed && vm.count > 0 && vm.grid
            clip: true
            readonly property int columns: vm.columnsFor(width + 24, vm.photoFolder)
            cellWidth: width / columns
            cellHeight: vm.cardHeightFor(width + 24, 1.0, vm.photoFolder)
            model: visible ? vm.entryModel : null
            delegate: Item {
                id: card
                required property var entry
                width: grid.cellWidth
                height: grid.cellHeight
                ItemDelegate {
                    id: cardButton
                    objectName: "serverEntry-" + card.entry.name
                    anchors.fill: parent
                    focusPolicy: Qt.StrongFocus
                    anchors.margins: 6
                    // The style sets its own side padding, which plain padding does not override.
                    padding: 0
                    horizontalPadding: 0
                    verticalPadding: 0
                    Accessible.name: card.entry.a11y
                    Accessible.selectable: vm.picking
                    Accessible.selected: card.entry.picked
                    highlighted: card.entry.picked
                    onClicked: vm.activate(card.entry.index)
                    onPressAndHold: vm.picking ? vm.togglePicked(card.entry.index) : vm.openMenu(card.entry.index)
                    // A right click opens the file menu; in pick mode it does nothing.
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onClicked: if (!vm.picking) vm.openMenu(card.entry.index)
                    }
                    // The keyboard's focus ring, over the picture.
                    Rectangle {
                        z: 10
                        anchors.fill: parent
                        radius: 10
                        color: "transparent"
                        visible: cardButton.visualFocus
                        border.width: 3
                        border.color: Theme.c.focus
                    }
                    contentItem: Column {
                        width: card.width - 12
                        spacing: 4
                        Item {
                            width: parent.width
                            height: width / (vm.photoFolder ? 16 / 9 : 2 / 3)
                            MediaPreview {
                                id: preview
                                anchors.fill: parent
                                size: 360
                                key: card.entry.key
                                pictureUrl: card.entry.poster !== "" ? card.entry.poster : card.entry.thumb
                                videoUrl: card.entry.frameUrl
                                durationMs: card.entry.durationMs
                                glyph: card.entry.kind === "folder" ? "folder"
                                     : card.entry.kind === "picture" ? "image"
                                     : card.entry.kind === "video" ? "movie"
                                     : card.entry.kind === "audio" ? "audio" : "file"
                                Component.onCompleted: {
                                    if (card.entry.kind === "picture" && pictureUrl === "")
                                        vm.attachLoader(preview.preview, card.entry.index)
                                    else if (card.entry.relayFrame && pictureUrl === "")
                                        vm.attachFrameLoader(preview.preview, card.entry.index)
                                }
                            }
                            Rectangle {
                                anchors.fill: parent
                                visible: card.entry.picked
                                color: Theme.c.accent
                                opacity: 0.25
                            }
                            CheckBox {
                                objectName: "serverPick-" + card.entry.name
                                visible: vm.picking
                                anchors.top: parent.top
                                anchors.left: parent.left
                                checked: card.entry.picked
                                Accessible.name: card.entry.name
                                onClicked: vm.togglePicked(card.entry.index)
                            }
                            Rectangle {
                                visible: card.entry.watched
                                anchors.top: parent.top
                                anchors.right: parent.right
                                anchors.margins: 6
                                width: 22
                                height: 22
                                radius: 11
                                color: Theme.c.accent
                                ShellGlyph { anchors.centerIn: parent; name: "check"; size: 13; color: Theme.c.onAccent }
                            }
                            Rectangle {
                                visible: card.entry.runtime !== ""
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                anchors.margins: 6
                                anchors.bottomMargin: card.entry.progress >= 0 ? 10 : 6
                                width: runtimeLabel.implicitWidth + 8
                                height: 18
                                radius: 4
                                color: Theme.c.scrim
                                Label {
                                    id: runtimeLabel
                                    anchors.centerIn: parent
                                    text: card.entry.runtime
                                    color: Theme.c.onScrim
                                    font.pixelSize: 11
                                }
                            }
                            Rectangle {
                                visible: card.entry.progress >= 0
                                anchors.bottom: parent.bottom
                                width: parent.width * Math.max(0, card.entry.progress)
                                height: 4
                                color: Theme.c.accent
                            }
                        }
                        Label {
                            width: parent.width
                            text: card.entry.name
                            font.pixelSize: 14
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                        }
                        Label {
                            width: parent.width
                            visible: card.entry.meta !== ""
                            text: card.entry.meta
                            color: Theme.c.textSecondary
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "serverBrowserList"
            anchors.fill: parent
            visible: !vm.loading && !vm.failed && vm.count > 0 && !vm.grid
            clip: true
            model: visible ? vm.entryModel : null
            delegate: ItemDelegate {
                id: row
                required property var entry
                objectName: "serverEntry-" + entry.name
                focusPolicy: Qt.StrongFocus
                width: list.width
                height: 60
                horizontalPadding: 16
                Accessible.name: entry.a11y
                Accessible.selectable: vm.picking
                Accessible.selected: entry.picked
                highlighted: entry.picked
                onClicked: vm.activate(entry.index)
                onPressAndHold: vm.picking ? vm.togglePicked(entry.index) : vm.openMenu(entry.index)
                contentItem: RowLayout {
                    spacing: 14
                    CheckBox {
                        objectName: "serverPick-" + row.entry.name
                        visible: vm.picking
                        checked: row.entry.picked
                        Accessible.name: row.entry.name
                        onClicked: vm.togglePicked(row.entry.index)
                    }
                    Item {
                        visible: !vm.picking
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 48
                        MediaPreview {
                            anchors.centerIn: parent
                            width: row.entry.poster !== "" ? 32 : 44
                            height: row.entry.poster !== "" ? 48 : 44
                            size: 88
                            key: row.entry.key
                            pictureUrl: row.entry.poster !== "" ? row.entry.poster : row.entry.thumb
                            glyph: row.entry.kind === "folder" ? "folder"
                                 : row.entry.kind === "video" ? "movie" : "file"
                        }
                    }
                    Column {
                        Layout.fillWidth: true
                        Label {
                            width: parent.width
                            text: row.entry.name
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                        }
                        Label {
                            width: parent.width
                            visible: row.entry.meta !== ""
                            text: row.entry.meta
                            color: Theme.c.textSecondary
                            font.pixelSize: 12
                        }
                    }
                    ShellGlyph {
                        visible: row.entry.watched
                        name: "check"
                        size: 16
                        color: Theme.c.accentText
                        Accessible.ignored: false
                        Accessible.name: T.t("Watched", "İzlendi")
                    }
                    ShellGlyph {
                        visible: vm.dlnaEndpoint && row.entry.dir && !vm.picking
                        name: "chevron_right"
                        size: 18
                        color: Theme.c.textSecondary
                    }
                    ToolButton {
                        objectName: "serverMore-" + row.entry.name
                        visible: !vm.dlnaEndpoint && !vm.picking
                        contentItem: ShellGlyph { name: "more_vert"; size: 18; color: Theme.c.textSecondary }
                        ToolTip.text: T.t("More options", "Diğer seçenekler")
                        ToolTip.visible: hovered
                        Accessible.name: ToolTip.text
                        onClicked: vm.openMenu(row.entry.index)
                    }
                }
            }
        }
    }

    // The actions on the picked entries.
    Rectangle {
        id: pickBar
        objectName: "serverPickBar"
        visible: vm.picking
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: visible ? pickFlow.implicitHeight + 24 : 0
        color: Theme.c.surfaceHigh
        Rectangle { width: parent.width; height: 1; color: Theme.c.divider }
        Flow {
            id: pickFlow
            readonly property real rowWidth: {
                var w = 0
                for (var i = 0; i < children.length; ++i)
                    if (children[i].visible)
                        w += children[i].implicitWidth + spacing
                return Math.max(0, w - spacing)
            }
            x: Math.max(12, (parent.width - Math.min(rowWidth, parent.width - 24)) / 2)
            y: 12
            width: Math.min(rowWidth, parent.width - 24)
            spacing: 8
            readonly property bool any: vm.pickedCount > 0
            Button {
                objectName: "pickWatched"
                highlighted: true
                enabled: pickFlow.any
                text: T.t("Watched", "İzlendi")
                onClicked: vm.pickAction("watched")
            }
            Button {
                objectName: "pickUnwatched"
                enabled: pickFlow.any
                text: T.t("Unwatched", "İzlenmedi")
                onClicked: vm.pickAction("unwatched")
            }
            Button {
                objectName: "pickMove"
                visible: !vm.dlnaEndpoint
                enabled: pickFlow.any
                text: T.t("Move", "Taşı")
                onClicked: vm.pickAction("move")
            }
            Button {
                id: pickDelete
                objectName: "pickDelete"
                visible: !vm.dlnaEndpoint
                enabled: pickFlow.any
                text: T.t("Delete", "Sil")
                onClicked: vm.pickAction("delete")
                contentItem: Row {
                    spacing: 6
                    ShellGlyph {
                        name: "delete"
                        size: 16
                        color: pickDelete.enabled ? Theme.c.danger : Theme.c.textMuted
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label { text: pickDelete.text; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }

    Connections {
        target: vm
        function onFetchChanged() {
            if (vm.fetching)
                fetchDialog.open()
            else
                fetchDialog.close()
        }
    }
    Popup {
        id: fetchDialog
        objectName: "serverFetchDialog"
        x: (screen.width - width) / 2
        y: (screen.height - height) / 2
        width: Math.min(380, screen.width - 48)
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 24
        background: Rectangle {
            color: Theme.c.surfaceHigh
            radius: 16
            border.width: 1
            border.color: Theme.c.divider
        }
        contentItem: ColumnLayout {
            spacing: 14
            Label {
                text: T.t("Downloading to Play…", "Oynatmak İçin İndiriliyor…")
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            ProgressBar {
                Layout.fillWidth: true
                indeterminate: vm.fetchFraction < 0
                value: Math.max(0, vm.fetchFraction)
            }
            Label {
                objectName: "serverFetchText"
                Layout.fillWidth: true
                text: vm.fetchFraction < 0 ? vm.fetchName : Math.round(vm.fetchFraction * 100) + "%"
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Button {
                objectName: "serverFetchCancel"
                Layout.alignment: Qt.AlignRight
                flat: true
                text: T.t("Cancel", "Vazgeç")
                onClicked: vm.cancelFetch()
            }
        }
    }
}
