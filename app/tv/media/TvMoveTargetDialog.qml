import QtQuick
import Vexo

// Where to move a file or folder: the server's folders one level at a time. "Move Here" takes
// the folder shown (only where the entry may go); OK on a row enters it; Back goes up and, at
// the start folder, closes without an answer. The focus starts on the first folder.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvMoveTarget"
    property var model: null
    readonly property string phase: model ? model.phase : "busy"

    implicitWidth: TvScale.px(620)
    implicitHeight: panel.implicitHeight
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        id: panel
        anchors.fill: parent
        implicitHeight: column.implicitHeight + 2 * TvScale.px(28)
        radius: TvScale.px(18)
        color: Theme.c.surfaceHigh
        TvSurface.color: color

        Column {
            id: column
            x: TvScale.px(28)
            y: TvScale.px(28)
            width: parent.width - 2 * TvScale.px(28)
            spacing: TvScale.px(12)

            TvText {
                objectName: "tvMoveTargetTitle"
                width: parent.width
                tvStyle: "tvTitleSm"
                text: T.t("Move To", "Taşınacak Klasör")
            }
            TvText {
                objectName: "tvMoveTargetEntry"
                width: parent.width
                tvStyle: "tvMuted"
                maximumLineCount: 1
                elide: Text.ElideRight
                text: dialog.model ? dialog.model.entryName : ""
            }
            TvText {
                objectName: "tvMoveTargetPath"
                width: parent.width
                tvStyle: "tvLabel"
                maximumLineCount: 1
                elide: Text.ElideRight
                text: dialog.model ? dialog.model.path : ""
            }
            Row {
                spacing: TvScale.px(16)
                TvFocus.group: true
                TvButton {
                    objectName: "tvMoveHere"
                    primary: true
                    icon: "\u21E5"
                    disabled: !(dialog.model && dialog.model.canMoveHere)
                    text: T.t("Move Here", "Buraya Taşı")
                    onSelect: dialog.model.moveHere()
                }
                TvButton {
                    objectName: "tvMoveTargetCancel"
                    icon: "\u2715"
                    text: T.t("Cancel", "Vazgeç")
                    onSelect: dialog.model.cancel()
                }
            }
            TvText {
                objectName: "tvMoveTargetAlready"
                visible: dialog.model ? !dialog.model.canMoveHere : false
                width: parent.width
                tvStyle: "tvCaption"
                wrapMode: Text.Wrap
                text: T.t("It's already in this folder.", "Zaten bu klasörde.")
            }

            // The list area, rebuilt for every folder shown.
            Item {
                id: area
                width: parent.width
                height: TvScale.px(320)

                TvBusyRing {
                    objectName: "tvMoveTargetBusy"
                    anchors.centerIn: parent
                    visible: dialog.phase === "busy"
                    color: Theme.c.textSecondary
                }
                TvText {
                    objectName: "tvMoveTargetError"
                    anchors.centerIn: parent
                    visible: dialog.phase === "error"
                    tvStyle: "tvLabel"
                    text: T.t("Couldn't reach this server.", "Bu sunucuya ulaşılamadı.")
                }
                TvText {
                    objectName: "tvMoveTargetEmpty"
                    anchors.centerIn: parent
                    visible: dialog.phase === "empty"
                    tvStyle: "tvLabel"
                    text: T.t("No folders in here.", "Burada klasör yok.")
                }
                Loader {
                    id: listLoader
                    // Every folder shown passes through "busy", so each gets a new list whose
                    // first row takes the focus.
                    active: dialog.phase === "list"
                    sourceComponent: ListView {
                        id: folderList
                        objectName: "tvMoveTargetList"
                        // Room around the rows for the focused row's frame and zoom.
                        readonly property real frameRoom: 12
                        x: -frameRoom
                        width: area.width + 2 * frameRoom
                        height: area.height
                        header: Item { width: 1; height: folderList.frameRoom }
                        footer: Item { width: 1; height: folderList.frameRoom }
                        clip: true
                        spacing: TvScale.px(8)
                        model: dialog.model ? dialog.model.folders : []
                        TvFocus.group: true
                        delegate: TvFocusable {
                            id: folderRow
                            required property int index
                            required property var modelData
                            objectName: "tvMoveFolder-" + modelData.id
                            x: folderList.frameRoom
                            width: folderList.width - 2 * folderList.frameRoom
                            height: TvScale.px(56)
                            radius: TvScale.px(8)
                            focusScale: 1.01
                            autofocus: index === 0
                            text: modelData.name
                            onSelect: dialog.model.enter(folderRow.index)

                            Rectangle {
                                anchors.fill: parent
                                radius: TvScale.px(8)
                                color: folderRow.focused ? Theme.c.accent : Theme.c.surface
                                Row {
                                    x: TvScale.px(14)
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 2 * TvScale.px(14)
                                    spacing: TvScale.px(14)
                                    Text {
                                        id: folderIcon
                                        text: "\u25A4"
                                        color: folderRow.focused ? Theme.c.onAccent : Theme.c.textSecondary
                                        font.pixelSize: TvScale.px(24)
                                        Accessible.ignored: true
                                    }
                                    TvText {
                                        width: parent.width - folderIcon.width - chevron.width - 2 * parent.spacing
                                        anchors.verticalCenter: parent.verticalCenter
                                        tvStyle: "tvLabel"
                                        maximumLineCount: 1
                                        elide: Text.ElideRight
                                        color: folderRow.focused ? Theme.c.onAccent : Theme.c.text
                                        text: folderRow.modelData.name
                                    }
                                    Text {
                                        id: chevron
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "\u203A"
                                        color: folderRow.focused ? Theme.c.onAccent : Theme.c.textSecondary
                                        font.pixelSize: TvScale.px(28)
                                        Accessible.ignored: true
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
