import QtQuick
import QtQuick.Controls
import Vexo

// The edit list of My List: the selection bar (Move, Copy, Remove), the hint while dragging is
// off, and the rows with a tick box, the picture, the name, the section and the drag handle.
Item {
    id: root
    property var model: null
    readonly property bool dragOn: !!model && model.dragAllowed
    // The drag in progress: the row taken and where it would land.
    property int dragFrom: -1
    property int dragTo: -1

    Column {
        anchors.fill: parent

        Rectangle {
            objectName: "myListSelectionBar"
            width: parent.width
            height: 48
            color: Theme.c.selectedFill
            Row {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 8
                spacing: 4
                Label {
                    objectName: "myListSelectedCount"
                    width: parent.width - moveButton.width - copyButton.width - removeButton.width - 24
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model ? root.model.selectedCount + T.t(" selected", " seçili") : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.c.text
                }
                Button {
                    id: moveButton
                    objectName: "myListMove"
                    flat: true
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !!root.model && root.model.selectedCount > 0
                    text: T.t("Move", "Taşı")
                    icon.width: 0
                    onClicked: root.model.moveSelected()
                }
                Button {
                    id: copyButton
                    objectName: "myListCopy"
                    flat: true
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !!root.model && root.model.selectedCount > 0
                    text: T.t("Copy", "Kopyala")
                    onClicked: root.model.copySelected()
                }
                Button {
                    id: removeButton
                    objectName: "myListRemove"
                    flat: true
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !!root.model && root.model.selectedCount > 0
                    contentItem: Label {
                        text: T.t("Remove", "Çıkar")
                        color: removeButton.enabled ? Theme.c.danger : Theme.c.disabledFg
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: root.model.removeSelected()
                }
            }
        }
        Label {
            id: hint
            objectName: "myListDragHint"
            visible: !root.dragOn
            width: parent.width
            height: visible ? implicitHeight + 12 : 0
            leftPadding: 12
            rightPadding: 12
            topPadding: 6
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.c.textSecondary
            text: T.t("To reorder by dragging, set the sort to \"Default\" and clear the search.",
                      "Sürükleyerek sıralamak için sıralamayı \"Varsayılan\" yapın ve aramayı temizleyin.")
        }
        ListView {
            id: rows
            objectName: "myListEditRows"
            width: parent.width
            height: parent.height - 48 - hint.height
            clip: true
            model: root.model ? root.model.editRows : []
            delegate: Rectangle {
                id: rowItem
                required property var modelData
                required property int index
                objectName: "myListEditRow" + index
                width: rows.width
                height: 60
                color: modelData.selected ? Theme.c.selectedFill : "transparent"
                Rectangle {
                    visible: root.dragFrom >= 0 && root.dragTo === rowItem.index && root.dragTo !== root.dragFrom
                    width: parent.width
                    height: 2
                    color: Theme.c.accent
                    y: root.dragTo < root.dragFrom ? 0 : parent.height - 2
                }
                TapHandler { onTapped: root.model.toggle(rowItem.index) }
                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    spacing: 10
                    CheckBox {
                        objectName: "myListTick" + rowItem.index
                        anchors.verticalCenter: parent.verticalCenter
                        checked: rowItem.modelData.selected
                        onToggled: root.model.toggle(rowItem.index)
                    }
                    Rectangle {
                        width: 36
                        height: 48
                        radius: 4
                        clip: true
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.c.bg
                        readonly property var info: Cards.info(rowItem.modelData.item)
                        Image {
                            anchors.fill: parent
                            source: parent.info.pictureUrl
                            sourceSize.width: 40
                            asynchronous: true
                            fillMode: rowItem.modelData.channel ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                        }
                    }
                    Column {
                        width: rowItem.width - x - (handle.visible ? handle.width : 0) - 12
                        anchors.verticalCenter: parent.verticalCenter
                        Label {
                            width: parent.width
                            text: rowItem.modelData.title
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.c.text
                        }
                        Label {
                            text: rowItem.modelData.subtitle
                            font.pixelSize: 12
                            color: Theme.c.textSecondary
                        }
                    }
                }
                Item {
                    id: handle
                    objectName: "myListHandle" + rowItem.index
                    visible: root.dragOn
                    anchors.right: parent.right
                    width: 46
                    height: parent.height
                    ShellGlyph {
                        anchors.centerIn: parent
                        name: "drag_handle"
                        size: 22
                        color: Theme.c.textSecondary
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.SizeVerCursor
                        preventStealing: true
                        onPressed: {
                            root.dragFrom = rowItem.index
                            root.dragTo = rowItem.index
                        }
                        onPositionChanged: (mouse) => {
                            const p = mapToItem(rows.contentItem, mouse.x, mouse.y)
                            const at = rows.indexAt(10, Math.max(0, Math.min(p.y, rows.contentHeight - 1)))
                            if (at >= 0)
                                root.dragTo = at
                        }
                        onReleased: {
                            const from = root.dragFrom, to = root.dragTo
                            root.dragFrom = -1
                            root.dragTo = -1
                            if (from >= 0 && to >= 0 && from !== to)
                                root.model.drop(from, to)
                        }
                        onCanceled: {
                            root.dragFrom = -1
                            root.dragTo = -1
                        }
                    }
                }
            }
        }
    }
}
