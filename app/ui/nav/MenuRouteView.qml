import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Nav

// A pop-up menu as a navigator route: a card of check items next to the point its opener gave,
// kept inside the window. A choice closes the route with the entry's index; a tap outside,
// Escape or the back gesture dismisses it without one.
FocusScope {
    id: menu
    objectName: "menuRoute"
    // [{ text, checked, key }]
    property var entries: []
    property int initialIndex: 0
    // Where the opener wants the menu's top left corner, in window coordinates.
    property real anchorX: 0
    property real anchorY: 0
    readonly property real itemHeight: 48

    // The widest entry as each entry measures itself: its label drawn semibold (as when checked)
    // beside its mark and paddings.
    width: Math.min(parent ? Math.max(180, parent.width - 16) : 320, Math.max(180, Math.ceil(list.widest) + 16 + 2))
    height: Math.min(entries.length * itemHeight + 16, parent ? parent.height - 16 : 400)
    x: parent ? Math.max(8, Math.min(anchorX, parent.width - width - 8)) : anchorX
    y: parent ? Math.max(8, Math.min(anchorY, parent.height - height - 8)) : anchorY

    function choose(index) {
        var nav = Nav.of(menu)
        var route = Nav.routeOf(menu)
        if (nav && route)
            nav.maybePopRoute(route, index, true)
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.c.surfaceHigher
        border.width: 1
        border.color: Theme.c.divider
    }

    ListView {
        id: list
        property real widest: 0
        anchors.fill: parent
        anchors.margins: 8
        clip: true
        focus: true
        model: menu.entries
        currentIndex: menu.initialIndex
        interactive: contentHeight > height
        keyNavigationWraps: true
        delegate: ItemDelegate {
            id: entry
            required property var modelData
            required property int index
            objectName: modelData.key !== undefined ? modelData.key : "menuEntry" + index
            width: ListView.view.width
            height: menu.itemHeight
            highlighted: ListView.isCurrentItem
            checkable: true
            checked: modelData.checked === true
            Accessible.role: Accessible.CheckBox
            Accessible.name: modelData.text
            onClicked: menu.choose(index)
            TextMetrics {
                id: bold
                font.family: label.font.family
                font.pixelSize: label.font.pixelSize
                font.weight: Font.DemiBold
                text: label.text
            }
            Component.onCompleted: list.widest = Math.max(list.widest, entry.leftPadding + entry.rightPadding + label.x
                                                                         + bold.advanceWidth)
            background: Rectangle {
                radius: 8
                color: entry.down || entry.hovered || entry.highlighted ? Theme.c.surfaceHigh : "transparent"
            }
            contentItem: Item {
                Text {
                    id: mark
                    width: 24
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.checked ? "\u2713" : ""
                    color: Theme.c.accentText
                    font.pixelSize: 16
                }
                Label {
                    id: label
                    objectName: "menuLabel"
                    x: mark.width + 8
                    width: parent.width - x
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData.text
                    color: Theme.c.text
                    font.weight: entry.checked ? Font.DemiBold : Font.Normal
                    elide: Text.ElideRight
                }
            }
        }
        Keys.onReturnPressed: menu.choose(currentIndex)
        Keys.onEnterPressed: menu.choose(currentIndex)
        Keys.onSpacePressed: menu.choose(currentIndex)
    }

    Component.onCompleted: list.forceActiveFocus()
}
