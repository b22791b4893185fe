import QtQuick
import Vexo

// A category column of the Live, Movies or Series tab: All first, then the section's
// categories, built lazily.
ListView {
    id: cats
    property Item home: null
    readonly property var vm: home ? home.vm : null
    // The column's own model: one column per catalog tab.
    property var rows: null

    model: rows
    cacheBuffer: TvScale.px(800)
    clip: true
    // Room for a row's focus frame (5 px outside it, in logical pixels) and its zoom.
    readonly property real frameRoom: 9
    // A header and a footer, not margins: a new model puts the view back at its content's origin.
    header: Item { width: 1; height: cats.frameRoom }
    footer: Item { width: 1; height: cats.frameRoom }
    spacing: TvScale.px(6)
    boundsBehavior: Flickable.StopAtBounds
    // The focus engine moves the focus; the view must not.
    keyNavigationEnabled: false

    delegate: TvFocusable {
        id: row
        required property int index
        required property string catId
        required property string name
        required property string node
        required property bool selected
        objectName: node
        x: cats.frameRoom
        width: cats.width - 2 * cats.frameRoom
        height: TvScale.px(44)
        radius: 8
        focusScale: 1.02
        text: name
        TvFocus.label: node
        onSelect: cats.vm.selectCategory(catId)

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: row.focused ? Theme.c.accent
                               : (row.selected ? Qt.rgba(Theme.c.accent.r, Theme.c.accent.g, Theme.c.accent.b, 0.16) : "transparent")
            Rectangle {
                visible: row.selected && !row.focused
                width: 3
                height: parent.height - TvScale.px(12)
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.c.accent
            }
            TvText {
                anchors.verticalCenter: parent.verticalCenter
                x: TvScale.px(14)
                width: parent.width - TvScale.px(24)
                text: row.name
                tvStyle: "tvLabel"
                font.weight: row.selected ? 700 : 500
                maximumLineCount: 1
                elide: Text.ElideRight
                color: row.focused ? Theme.c.onAccent : Theme.c.text
                Accessible.ignored: true
            }
        }
    }
}
