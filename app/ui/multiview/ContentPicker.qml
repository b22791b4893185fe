import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Multiview

// The page on which a tile's content is chosen.
Rectangle {
    id: page
    objectName: "mvContentPicker"
    color: Theme.c.bg

    MultiviewPickerModel {
        id: pm
        view: page
    }

    Row {
        id: bar
        x: 8
        y: 8
        height: 56
        spacing: 8
        ToolButton {
            objectName: "mvPickerClose"
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            Accessible.name: T.t("Close", "Kapat")
            onClicked: pm.close()
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: T.t("Choose Content", "İçerik Seç")
            color: Theme.c.text
            font.pixelSize: 20
            font.weight: 600
        }
    }

    EmptyState {
        objectName: "mvPickerNoAccount"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !pm.hasSource
        icon: "\u25A3"
        title: T.t("No IPTV account yet", "Henüz IPTV hesabı yok")
        message: T.t("Add an IPTV account to play channels, movies and series.",
                     "Kanal, film ve dizi oynatmak için bir IPTV hesabı ekleyin.")
        primaryAction: ({ label: T.t("Close", "Kapat"), onPressed: function() { pm.close() } })
    }

    Column {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 8
        visible: pm.hasSource
        SearchField {
            id: search
            objectName: "mvPickerSearch"
            width: parent.width
            hint: T.t("Search channels & titles", "Kanal, film, dizi ara")
            shortHint: T.t("Search", "Ara")
            autofocus: true
            onSearchChanged: (text) => pm.setText(text)
        }
        Label {
            visible: pm.heading.length > 0
            text: pm.heading
            color: Theme.c.textSecondary
            font.pixelSize: 14
            font.weight: 600
        }
        Item {
            width: parent.width
            height: parent.height - search.height - 40
            EmptyState {
                anchors.fill: parent
                visible: pm.rows.length === 0
                icon: "\u2315"
                message: pm.emptyText
            }
            ListView {
                objectName: "mvPickerList"
                anchors.fill: parent
                clip: true
                model: pm.rows
                delegate: ItemDelegate {
                    required property var modelData
                    objectName: "mvPick_" + modelData.key
                    width: ListView.view.width
                    height: 64
                    contentItem: Row {
                        spacing: 12
                        NetImage {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 44
                            height: 44
                            radius: 6
                            source: modelData.picture
                            fillMode: modelData.live ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            Label {
                                text: modelData.name
                                elide: Text.ElideRight
                                color: Theme.c.text
                            }
                            Label {
                                text: modelData.section
                                color: Theme.c.textMuted
                                font.pixelSize: 12
                            }
                        }
                    }
                    onClicked: pm.choose(modelData.key)
                }
            }
        }
    }
}
