import QtQuick
import Vexo

// The home's side menu: the logo, then one entry per action and tab, built whole.
Flickable {
    id: menu
    property Item home: null
    readonly property var vm: home ? home.vm : null

    contentWidth: width
    contentHeight: list.implicitHeight + 2 * list.y
    boundsBehavior: Flickable.StopAtBounds
    // The focused entry's frame reaches past the column.
    clip: false

    Column {
        id: list
        x: TvScale.px(7)
        y: TvScale.px(4)
        width: menu.width - 2 * x
        spacing: TvScale.px(8)

        AppLogo {
            objectName: "tvHomeLogo"
            size: TvScale.px(36)
            wordmark: true
            width: Math.min(implicitWidth, menu.width)
        }
        Item { width: 1; height: TvScale.px(8) }

        Repeater {
            model: menu.vm ? menu.vm.menu : []
            delegate: TvFocusable {
                id: entry
                required property var modelData
                objectName: modelData.key
                width: TvScale.px(248)
                // A long entry ("Close Small Window") takes a second line rather than being cut.
                height: Math.max(TvScale.px(48), label.implicitHeight + TvScale.px(16))
                radius: 10
                focusScale: 1.04
                text: modelData.label
                selected: menu.vm !== null && modelData.tab >= 0 && modelData.tab === menu.vm.tab
                TvFocus.label: modelData.node
                onSelect: menu.home.act(modelData.id)
                onActiveFocusChanged: menu.vm.menuFocus(modelData.tab, activeFocus)

                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: entry.focused ? Theme.c.accent
                                         : (entry.selected ? Qt.rgba(Theme.c.accent.r, Theme.c.accent.g, Theme.c.accent.b, 0.16)
                                                           : "transparent")
                    Rectangle {
                        visible: entry.selected && !entry.focused
                        width: 3
                        height: parent.height - TvScale.px(16)
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.c.accent
                    }
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: TvScale.px(14)
                        spacing: TvScale.px(12)
                        TvText {
                            width: TvScale.px(24)
                            horizontalAlignment: Text.AlignHCenter
                            text: entry.modelData.icon
                            tvStyle: "tvLabel"
                            color: entry.focused ? Theme.c.onAccent : Theme.c.text
                            Accessible.ignored: true
                        }
                        TvText {
                            id: label
                            width: entry.width - TvScale.px(64)
                            text: entry.modelData.label
                            tvStyle: "tvLabel"
                            font.weight: 600
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: entry.focused ? Theme.c.onAccent : Theme.c.text
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
