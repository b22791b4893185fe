import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Controls

// One row of Home: the title with its buttons, the optional chips, and a horizontal strip of
// cards made as they scroll into view. An empty row draws nothing.
Item {
    id: rowView
    // { title, items, labels, progress, actions, chips, identity }
    property var row: ({})
    property int rowIndex: -1
    property real tileWidth: 120
    property real channelTileWidth: 160
    property real stripHeight: 180
    // A model of the strip's cards (search results), in place of `row.items`; `row.size` says
    // how many it is to hold.
    property var cardModel: null
    readonly property var items: row.items || []
    readonly property var chips: row.chips || []
    signal opened(int index)
    signal actionsAsked(int index)
    signal headerAction(string id)
    signal chipChosen(string key)
    // The list handed its current row the focus (it does when its rows change): the screen
    // gives it back to the control that had it.
    signal focusTaken()
    onActiveFocusChanged: if (activeFocus) focusTaken()

    objectName: row.identity ? row.identity : "homeRow_" + (row.kind || "")
    // Not from `visible`, which also turns false when the list is hidden: rows of no height would
    // have the hidden list make every row it holds.
    readonly property bool filled: cardModel ? row.size > 0 : items.length > 0
    visible: filled
    height: filled ? header.height + (chips.length > 0 ? chipFlow.height + 8 : 0) + 8 + stripHeight : 0

    Item {
        id: header
        x: 16
        width: parent.width - 24
        height: 40
        Label {
            anchors.left: parent.left
            anchors.right: buttons.left
            anchors.verticalCenter: parent.verticalCenter
            text: rowView.row.title || ""
            font.pixelSize: 16
            font.weight: Font.Bold
            elide: Text.ElideRight
            color: Theme.c.text
            Accessible.role: Accessible.Heading
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: rowView.row.actions || []
                Button {
                    required property var modelData
                    objectName: (rowView.row.identity || rowView.row.kind || "row") + "_" + modelData.id
                    flat: true
                    text: modelData.label
                    onClicked: rowView.headerAction(modelData.id)
                }
            }
        }
    }

    Flow {
        id: chipFlow
        visible: rowView.chips.length > 0
        x: 16
        y: header.height
        width: parent.width - 32
        spacing: 8
        Repeater {
            model: rowView.chips
            Chip {
                required property var modelData
                objectName: "homeRecent." + modelData.key
                text: modelData.label
                checked: modelData.selected
                checkMark: false
                // Exactly one chip is on; the model says which.
                onClicked: {
                    checked = Qt.binding(function() { return modelData.selected })
                    rowView.chipChosen(modelData.key)
                }
            }
        }
    }

    WheelToHorizontal {
        id: wheel
        y: header.height + (rowView.chips.length > 0 ? chipFlow.height + 8 : 0) + 8
        width: parent.width
        height: rowView.stripHeight
        row: strip
        ListView {
            id: strip
            width: wheel.width
            height: wheel.height
            orientation: ListView.Horizontal
            leftMargin: 16
            rightMargin: 16
            spacing: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: rowView.cardModel ? rowView.cardModel : rowView.items
            // One Tab stop: Left and Right move along the row, Enter opens.
            activeFocusOnTab: true
            keyNavigationEnabled: true
            currentIndex: -1
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            Keys.onReturnPressed: if (currentIndex >= 0) rowView.opened(currentIndex)
            Keys.onEnterPressed: if (currentIndex >= 0) rowView.opened(currentIndex)
            Keys.onMenuPressed: if (currentIndex >= 0) rowView.actionsAsked(currentIndex)
            Binding {
                when: rowView.cardModel !== null
                target: rowView.cardModel
                property: "fit"
                value: Math.ceil((strip.width + strip.cacheBuffer) / (rowView.tileWidth + strip.spacing)) + 1
            }
            delegate: ItemCard {
                required property var modelData
                required property int index
                readonly property bool isChannel: info.channel
                width: isChannel ? rowView.channelTileWidth : rowView.tileWidth
                height: rowView.stripHeight
                item: modelData
                tabStop: false
                focusRing: ListView.isCurrentItem && strip.activeFocus
                subtitle: rowView.row.labels && index < rowView.row.labels.length ? rowView.row.labels[index] : ""
                progress: rowView.row.progress && index < rowView.row.progress.length ? rowView.row.progress[index]
                                                                                      : undefined
                onTapped: rowView.opened(index)
                onLongPressed: rowView.actionsAsked(index)
            }
        }
    }
}
