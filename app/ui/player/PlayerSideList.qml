import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.PlayerScreen

// The side list of the player: the channels of a category or a search; a pick plays one.
Pane {
    id: list
    objectName: "playerSideList"
    // The key of the channel on screen.
    property string currentKey: ""
    signal picked(string key, var listKeys)
    signal closed()
    padding: 0

    PlayerSideListModel {
        id: sideModel
        context: list
        currentKey: list.currentKey
        Component.onCompleted: load()
        onChanged: if (view.currentIndex < 0 && currentIndex >= 0) view.positionViewAtIndex(currentIndex, ListView.Center)
    }

    background: Rectangle { color: Theme.c.surface }

    Column {
        id: head
        width: parent.width
        padding: 12
        spacing: 8
        Row {
            width: parent.width - 24
            spacing: 8
            Label {
                width: parent.width - 56
                anchors.verticalCenter: parent.verticalCenter
                text: T.t("Channels", "Kanallar")
                color: Theme.c.text
                font.pixelSize: 18
                font.weight: 600
            }
            ToolButton {
                objectName: "sideListClose"
                text: "\u2715"
                focusPolicy: Qt.NoFocus
                Accessible.name: T.t("Close", "Kapat")
                onClicked: list.closed()
            }
        }
        ComboBox {
            id: categories
            objectName: "sideListCategory"
            width: parent.width - 24
            model: sideModel.categories
            textRole: "label"
            valueRole: "id"
            focusPolicy: Qt.NoFocus
            currentIndex: {
                var cats = sideModel.categories
                for (var i = 0; i < cats.length; ++i)
                    if (cats[i].id === sideModel.categoryId)
                        return i
                return -1
            }
            onActivated: (index) => sideModel.selectCategory(sideModel.categories[index].id)
        }
        SearchField {
            objectName: "sideListSearch"
            width: parent.width - 24
            hint: T.t("Search channels", "Kanal ara")
            shortHint: T.t("Search", "Ara")
            onSearchChanged: (text) => sideModel.query = text
        }
    }

    ListView {
        id: view
        objectName: "sideListView"
        anchors.top: head.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        focus: true
        model: sideModel
        currentIndex: sideModel.currentIndex
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Component.onCompleted: Qt.callLater(() => { view.forceActiveFocus(); if (sideModel.currentIndex >= 0) view.positionViewAtIndex(sideModel.currentIndex, ListView.Center) })
        Keys.onReturnPressed: if (currentIndex >= 0) list.picked(sideModel.keyAt(currentIndex), sideModel.listKeys())
        Keys.onEnterPressed: if (currentIndex >= 0) list.picked(sideModel.keyAt(currentIndex), sideModel.listKeys())

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string itemKey
            required property string name
            required property string picture
            required property int number
            required property bool current
            objectName: "sideRow_" + itemKey
            width: ListView.view.width
            height: 60
            highlighted: ListView.isCurrentItem
            focusPolicy: Qt.NoFocus
            onClicked: list.picked(itemKey, sideModel.listKeys())

            contentItem: Row {
                spacing: 12
                Label {
                    width: 36
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignRight
                    text: row.number > 0 ? row.number : ""
                    color: Theme.c.textMuted
                    font.pixelSize: 12
                }
                Rectangle {
                    width: 48
                    height: 36
                    radius: 6
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.c.surfaceHigh
                    NetImage {
                        anchors.fill: parent
                        source: row.picture
                        decodeWidth: 48
                        fillMode: Image.PreserveAspectFit
                    }
                }
                Label {
                    width: row.width - 36 - 48 - 24 - 40
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.name
                    elide: Text.ElideRight
                    color: row.current ? Theme.c.accentText : Theme.c.text
                    font.pixelSize: 14
                    font.weight: row.current ? 600 : 400
                }
            }
            background: Rectangle {
                color: row.current ? Theme.c.selectedFill : row.highlighted || row.hovered ? Theme.c.surfaceHigh : "transparent"
            }
        }
    }

    Label {
        anchors.centerIn: view
        visible: sideModel.count === 0 && !sideModel.asking
        text: T.t("Nothing found", "Sonuç yok")
        color: Theme.c.textMuted
    }
}
