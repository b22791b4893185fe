import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Nav
import Vexo.Servers

// The Home Media tab (or page, in a narrow window): the saved servers, the network scan and
// the way to add one. Rules and texts live in ServerScreenModel.
FocusScope {
    id: screen
    objectName: "serverScreen"
    // A pushed page gets a back button; the tab has the shell's own navigation.
    property bool pushed: false
    property bool animationsRunning: true
    readonly property alias screenModel: vm

    ServerScreenModel {
        id: vm
        view: screen
    }

    function menuLabel(entry) {
        if (entry === "edit") return T.t("Edit", "Düzenle")
        if (entry === "outside") return T.t("Outside access", "Dışarıdan erişim")
        return T.t("Delete", "Sil")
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
            id: back
            objectName: "serverScreenBack"
            visible: screen.pushed
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 22
            ToolTip.text: T.t("Back", "Geri")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: Nav.of(screen) && Nav.of(screen).maybePop()
        }
        Label {
            anchors.left: screen.pushed ? back.right : parent.left
            anchors.leftMargin: screen.pushed ? 8 : 20
            anchors.right: scanButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: T.t("Home Media", "Ev Ağı")
            font.pixelSize: 22
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.Heading
        }
        ToolButton {
            id: scanButton
            objectName: "serverScan"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            enabled: !vm.scanning
            ToolTip.text: T.t("Scan network", "Ağı tara")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: vm.discover()
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                BusyIndicator {
                    anchors.fill: parent
                    visible: vm.scanning
                    running: visible
                }
                ShellGlyph {
                    anchors.centerIn: parent
                    visible: !vm.scanning
                    name: "network_search"
                    size: 20
                    color: Theme.c.text
                }
            }
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        BusyIndicator {
            objectName: "serverListLoading"
            anchors.centerIn: parent
            visible: !vm.loaded
            running: visible
        }

        EmptyState {
            objectName: "serverListEmpty"
            anchors.fill: parent
            visible: vm.loaded && vm.servers.length === 0
            icon: "\u2261"
            title: T.t("No Home Media sources yet", "Henüz Ev Ağı kaynağı yok")
            message: T.t("Search your network for media servers, or add one by its address.",
                         "Ağınızda medya sunucusu arayın ya da adresiyle ekleyin.")
            primaryAction: ({ label: T.t("Scan network", "Ağı tara"), onPressed: function() { vm.discover() } })
        }

        ScrollMoreHint {
            anchors.fill: parent
            visible: vm.loaded && vm.servers.length > 0
            fadeDefault: Theme.theme.pageColor

            ListView {
                id: list
                objectName: "serverList"
                anchors.fill: parent
                clip: true
                bottomMargin: 88
                model: screen.screenModel.servers
                delegate: ItemDelegate {
                    id: tile
                    required property var modelData
                    required property int index
                    objectName: "serverTile-" + modelData.id
                    width: list.width
                    focusPolicy: Qt.StrongFocus
                    height: modelData.lines === 3 ? 88 : 68
                    horizontalPadding: 20
                    Accessible.name: modelData.title
                    onClicked: screen.screenModel.open(modelData.id)
                    contentItem: RowLayout {
                        spacing: 16
                        ShellGlyph {
                            objectName: "serverTileIcon"
                            Layout.preferredWidth: 28
                            name: tile.modelData.icon
                            size: 24
                            color: Theme.c.accentText
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: tile.modelData.title
                                font.pixelSize: 16
                                font.weight: Font.Medium
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                text: tile.modelData.subtitle
                                color: Theme.c.textSecondary
                                font.pixelSize: 13
                                elide: Text.ElideRight
                            }
                            Rectangle {
                                objectName: tile.modelData.tagKey
                                visible: tile.modelData.tag.length > 0
                                implicitWidth: tagRow.implicitWidth + 14
                                implicitHeight: 20
                                radius: 10
                                color: Theme.c.accentSoft
                                Row {
                                    id: tagRow
                                    anchors.centerIn: parent
                                    spacing: 4
                                    ShellGlyph { name: "public"; size: 11; color: Theme.c.accentText }
                                    Label { text: tile.modelData.tag; font.pixelSize: 11; color: Theme.c.accentText }
                                }
                            }
                            Label {
                                objectName: "serverTileNote"
                                Layout.fillWidth: true
                                visible: tile.modelData.note.length > 0
                                text: tile.modelData.note
                                color: Theme.c.textMuted
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                        }
                        ToolButton {
                            id: more
                            objectName: "serverMenu-" + tile.modelData.id
                            text: "\u22EE"
                            font.pixelSize: 20
                            ToolTip.text: tile.modelData.tooltip
                            ToolTip.visible: hovered
                            Accessible.name: tile.modelData.tooltip
                            onClicked: menu.open()
                            Menu {
                                id: menu
                                y: more.height
                                Repeater {
                                    model: tile.modelData.menu
                                    MenuItem {
                                        required property string modelData
                                        objectName: "serverMenu_" + modelData
                                        text: screen.menuLabel(modelData)
                                        onTriggered: screen.screenModel.menu(tile.modelData.id, modelData)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Button {
            objectName: "serverAdd"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 20
            highlighted: true
            text: "+  " + T.t("Add server", "Sunucu ekle")
            Accessible.name: T.t("Add server", "Sunucu ekle")
            onClicked: vm.addServer()
        }
    }
}
