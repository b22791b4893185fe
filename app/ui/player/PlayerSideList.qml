import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Controls
import Vexo.PlayerScreen
import Vexo.Widgets

// The side list of the player: section tabs, the search, a category, and the rows of what can
// play instead, the playing one marked and scrolled to. A tap hands a pick to the screen.
Pane {
    id: list
    objectName: "playerSideList"
    // What plays (a SideListSetup from the screen), or only its catalog key.
    property var setup: undefined
    property string currentKey: ""
    // The current row takes the keyboard focus after the first frame.
    property bool focusCurrent: true
    // A PlayerPick.
    signal picked(var pick)
    signal closed()
    padding: 0

    PlayerSideListModel {
        id: sideModel
        context: list
        currentKey: list.currentKey
        Component.onCompleted: {
            if (list.setup !== undefined)
                setup = list.setup
            load()
            view.contentY = Math.min(initialOffset(), Math.max(0, view.contentHeight - view.height))
        }
        onPicked: (pick) => list.picked(pick)
        onScrollTo: (offset) => Qt.callLater(() => {
            if (!list.visible)
                return
            view.contentY = Math.max(0, Math.min(offset, view.contentHeight - view.height))
        })
    }

    background: Rectangle { color: Qt.rgba(Theme.c.surface.r, Theme.c.surface.g, Theme.c.surface.b, 0.97) }

    Column {
        id: head
        width: parent.width
        topPadding: 8
        spacing: 8
        // 1. The tabs and the close button.
        Row {
            objectName: "side-tabs"
            x: 12
            width: parent.width - 24
            spacing: 6
            Flow {
                width: parent.width - closeButton.width - 6
                spacing: 6
                Repeater {
                    model: sideModel.tabs
                    delegate: Chip {
                        required property var modelData
                        objectName: "sideTab_" + modelData.id
                        text: modelData.label
                        checkMark: false
                        checked: sideModel.tab === modelData.id
                        focusPolicy: Qt.NoFocus
                        onClicked: {
                            sideModel.setTab(modelData.id)
                            checked = Qt.binding(() => sideModel.tab === modelData.id)
                        }
                    }
                }
            }
            ToolButton {
                id: closeButton
                objectName: "sideListClose"
                text: "\u2715"
                focusPolicy: Qt.NoFocus
                ToolTip.visible: hovered
                ToolTip.text: T.t("Close", "Kapat")
                Accessible.name: T.t("Close", "Kapat")
                onClicked: list.closed()
            }
        }
        // 2. The search, on every tab but the episodes.
        SearchField {
            objectName: "side-search"
            x: 12
            width: parent.width - 24
            implicitHeight: 48
            visible: sideModel.showSearch
            hint: sideModel.searchHint
            text: sideModel.query
            onSearchChanged: (text) => sideModel.query = text
        }
        // 3. The category.
        Item {
            objectName: "side-category-row"
            x: 12
            width: parent.width - 24
            height: categories.implicitHeight
            visible: sideModel.showCategory
            ComboBox {
                id: categories
                objectName: "side-category"
                anchors.fill: parent
                model: sideModel.categories
                textRole: "label"
                valueRole: "id"
                focusPolicy: Qt.NoFocus
                Accessible.name: T.t("Category", "Kategori")
                popup.height: Math.min(popup.contentItem.implicitHeight + 2, 440)
                currentIndex: {
                    var cats = sideModel.categories
                    for (var i = 0; i < cats.length; ++i)
                        if (cats[i].id === sideModel.categoryId)
                            return i
                    return -1
                }
                onActivated: (index) => {
                    var id = sideModel.categories[index].id
                    if (id !== sideModel.categoryId)
                        sideModel.selectCategory(id)
                }
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    width: categories.width
                    text: modelData.label
                    highlighted: categories.highlightedIndex === index
                    contentItem: Label {
                        text: modelData.label
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.c.text
                    }
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.c.divider
        }
    }

    // 4. The rows.
    ScrollMoreHint {
        anchors.top: head.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        peekOnShow: false
        cutLastRow: false
        fadeColor: Theme.c.surface
        bandHeight: 40
        chevronSize: 20
        bottomInset: 0

        ListView {
            id: view
            objectName: "sideListView"
            clip: true
            focus: true
            model: sideModel
            currentIndex: sideModel.currentIndex
            keyNavigationEnabled: true
            highlightFollowsCurrentItem: false
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Component.onCompleted: if (list.focusCurrent) Qt.callLater(() => { if (list.visible) view.forceActiveFocus() })
            Keys.onReturnPressed: if (currentIndex >= 0) sideModel.tap(currentIndex)
            Keys.onEnterPressed: if (currentIndex >= 0) sideModel.tap(currentIndex)

            delegate: ItemDelegate {
                id: row
                required property int index
                required property string itemKey
                required property string name
                required property string picture
                required property string kind
                required property string subtitle
                required property bool subtitleError
                required property real progress
                required property bool watched
                required property bool resolving
                required property bool current
                objectName: "sideRow_" + itemKey
                width: ListView.view.width
                height: 56
                highlighted: ListView.isCurrentItem && view.activeFocus
                focusPolicy: Qt.NoFocus
                onClicked: sideModel.tap(index)

                readonly property bool logo: kind === "channel"
                readonly property real thumbWidth: kind === "episode" ? 0 : logo ? 40 : 30
                readonly property real thumbHeight: logo ? 30 : 44

                contentItem: Item {
                    Rectangle {
                        id: thumb
                        visible: row.kind !== "episode"
                        width: row.thumbWidth
                        height: row.thumbHeight
                        radius: 4
                        anchors.verticalCenter: parent.verticalCenter
                        color: row.logo ? Theme.c.logoPlate : Theme.c.surfaceHigh
                        clip: true
                        NetImage {
                            anchors.fill: parent
                            source: row.picture
                            decodeWidth: 48
                            radius: 4
                            fillMode: row.logo ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                        }
                    }
                    Column {
                        anchors.left: thumb.visible ? thumb.right : parent.left
                        anchors.leftMargin: thumb.visible ? 12 : 0
                        anchors.right: trailing.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Label {
                            width: parent.width
                            text: row.name
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: row.current ? Theme.c.accentText : Theme.c.text
                            font.pixelSize: 14
                            font.weight: row.current ? 600 : 400
                        }
                        Label {
                            width: parent.width
                            visible: text.length > 0
                            text: row.subtitle
                            elide: Text.ElideRight
                            color: row.subtitleError ? Theme.c.error : Theme.c.textMuted
                            font.pixelSize: 12
                        }
                        Item {
                            objectName: "sideProgress"
                            visible: row.progress > 0
                            width: parent.width - 24
                            height: 2
                            Rectangle { anchors.fill: parent; color: Theme.c.divider }
                            Rectangle {
                                width: parent.width * Math.max(0, row.progress)
                                height: parent.height
                                color: Theme.c.accent
                            }
                        }
                    }
                    Item {
                        id: trailing
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        BusyIndicator {
                            objectName: "sideResolving"
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            visible: row.resolving
                            running: row.resolving
                        }
                        ShellGlyph {
                            objectName: "sideWatched"
                            anchors.centerIn: parent
                            visible: row.watched && !row.resolving
                            name: "check_circle"
                            size: 18
                            color: Theme.c.accent
                            Accessible.ignored: false
                            Accessible.name: T.t("Watched", "İzlendi")
                        }
                    }
                }
                background: Rectangle {
                    color: row.current ? Theme.c.selectedFill : row.highlighted || row.hovered ? Theme.c.surfaceHigh : "transparent"
                    Rectangle {
                        visible: row.current
                        width: 3
                        height: parent.height
                        color: Theme.c.accent
                    }
                }
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: sideModel.loading
        running: sideModel.loading
    }

    Label {
        objectName: "sideListEmpty"
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        visible: sideModel.count === 0 && !sideModel.asking && !sideModel.loading
        text: sideModel.emptyText
        color: Theme.c.textMuted
    }
}
