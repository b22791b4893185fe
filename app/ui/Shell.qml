import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Shell

// The desktop shell: the seven tab screens and a way between them, a side rail on windows at
// least 600 wide, else a bottom bar of five. Tab screens are made when first shown and stay.
// A focus scope: back on top, or on a tab shown again, the focus returns to what last had it.
FocusScope {
    id: shell
    objectName: "homePage"

    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property bool wide: model.wide
    readonly property int tab: model.tab
    readonly property var tabIcons: ["home", "live_tv", "movie", "video_library", "folder_star", "settings", "lan"]

    ShellModel {
        id: model
        view: shell
        windowWidth: shell.windowWidth
        railHeight: rail.height
    }
    readonly property ShellModel shellModel: model

    Component.onCompleted: model.started()

    // --- the side rail

    Rectangle {
        id: rail
        objectName: "shellRail"
        visible: shell.wide
        width: visible ? model.railWidth : 0
        height: parent.height
        // bg, or clear over a painted backdrop.
        color: Theme.theme.navigationRailColor
        Accessible.role: Accessible.PageTabList
        Accessible.name: "shellRail"

        Flickable {
            id: railFlick
            anchors.fill: parent
            contentHeight: Math.max(height, destinations.height + settingsButton.height + 16)
            interactive: contentHeight > height
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: destinations
                y: 8
                width: parent.width
                Repeater {
                    model: 6
                    RailButton {
                        required property int index
                        readonly property int tabNumber: [0, 1, 2, 3, 4, 6][index]
                        objectName: "shellRailTab" + tabNumber
                        width: rail.width
                        glyph: shell.tabIcons[tabNumber]
                        label: shellModel.railLabels.length > 0 ? shellModel.railLabels[index] : ""
                        selected: shellModel.railIndex === index
                        showLabel: shellModel.railMode === 0 || (shellModel.railMode === 1 && selected)
                        labelHeight: shellModel.railLabelHeight
                        onClicked: shellModel.choose(tabNumber)
                    }
                }
            }

            RailButton {
                id: settingsButton
                objectName: "shellRailSettings"
                width: rail.width
                y: railFlick.contentHeight - height - 8
                glyph: "settings"
                label: shellModel.railLabels.length > 6 ? shellModel.railLabels[6] : ""
                selected: shellModel.tab === 5
                showLabel: shellModel.railMode === 0 || (shellModel.railMode === 1 && selected)
                labelHeight: shellModel.railLabelHeight
                onClicked: shellModel.choose(5)
            }
        }
    }

    Rectangle {
        id: railDivider
        visible: shell.wide
        x: rail.width
        width: visible ? 1 : 0
        height: parent.height
        color: Theme.c.divider
    }

    // --- the tab screens

    Item {
        id: content
        objectName: "shellContent"
        x: rail.width + railDivider.width
        width: parent.width - x
        height: parent.height - (shell.wide ? 0 : bar.height)
        clip: true

        Repeater {
            model: 7
            Loader {
                id: tabLoader
                required property int index
                property bool made: false
                readonly property bool current: shellModel.tab === index
                readonly property url screen: shellModel.tabScreen(index)
                readonly property bool hasScreen: screen.toString().length > 0
                objectName: "shellTab" + index
                anchors.fill: parent
                visible: current
                active: made || current
                onCurrentChanged: {
                    if (!current)
                        return
                    made = true
                    // The focus left on the tab just hidden goes to the one shown, back to what
                    // had it there.
                    var f = shell.Window.activeFocusItem
                    for (var p = f; p; p = p.parent) {
                        if (p === content) {
                            tabLoader.forceActiveFocus()
                            break
                        }
                    }
                }
                Component.onCompleted: if (current) made = true
                source: hasScreen ? screen : "qrc:/qt/qml/Vexo/ui/shell/PlaceholderPage.qml"
                onLoaded: {
                    if (!hasScreen) {
                        item.pushed = false
                        item.title = Qt.binding(function() {
                            return shellModel.railLabels[[0, 1, 2, 3, 4, 6, 5].indexOf(tabLoader.index)]
                        })
                    }
                    // Only the tab shown animates.
                    if (item.animationsRunning !== undefined)
                        item.animationsRunning = Qt.binding(function() { return tabLoader.current })
                }
            }
        }
    }

    // --- the bottom bar

    Rectangle {
        id: bar
        objectName: "shellBar"
        visible: !shell.wide
        y: parent.height - height
        width: parent.width
        height: visible ? 64 : 0
        color: Theme.c.surface
        Accessible.role: Accessible.PageTabList

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.c.divider
        }

        Row {
            anchors.fill: parent
            Repeater {
                model: 5
                BarButton {
                    required property int index
                    objectName: "shellBarTab" + index
                    width: bar.width / 5
                    height: bar.height
                    glyph: shell.tabIcons[index]
                    label: shellModel.railLabels.length > 0 ? shellModel.railLabels[index] : ""
                    selected: shellModel.barIndex === index
                    onClicked: shellModel.chooseBar(index)
                }
            }
        }
    }

    // --- the buttons

    // A button of its own look; the keyboard reaches it by Tab and presses it with Space or Enter.
    component RailButton: AbstractButton {
        id: button
        property string glyph
        property string label
        property bool selected: false
        property bool showLabel: true
        // One line of label text (the shell's measure, so the label modes add up).
        property real labelHeight: 16
        readonly property color ink: selected ? Theme.c.text : Theme.c.textSecondary
        height: 4 + 32 + (showLabel ? 4 + labelHeight : 0) + 4 + 8
        padding: 0
        hoverEnabled: true

        Accessible.name: label
        Accessible.checkable: true
        Accessible.checked: selected

        ToolTip.visible: !showLabel && hovered
        ToolTip.text: label
        ToolTip.delay: 500

        background: Rectangle {
            // The tap area, and the focus ring around it.
            x: 4
            width: button.width - 8
            height: button.height - 8
            radius: 14
            color: button.pressed ? Theme.c.surfaceHigh : "transparent"
            border.width: button.visualFocus ? 3 : 0
            border.color: Theme.c.focus
        }
        contentItem: Item {
            Rectangle {
                id: pill
                objectName: "railPill"
                y: 4
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56
                height: 32
                radius: 16
                color: button.selected ? Theme.c.selectedFill : "transparent"
                border.width: button.selected ? 1.5 : 0
                border.color: Theme.c.accent
                ShellGlyph {
                    anchors.centerIn: parent
                    name: button.glyph
                    size: 20
                    color: button.ink
                }
            }
            Label {
                id: labelText
                visible: button.showLabel
                anchors.top: pill.bottom
                anchors.topMargin: 4
                x: 4
                width: parent.width - 8
                height: button.labelHeight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: button.label
                color: button.ink
                font.pixelSize: 12
                font.weight: button.selected ? Font.DemiBold : Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    component BarButton: AbstractButton {
        id: barButton
        property string glyph
        property string label
        property bool selected: false
        readonly property color ink: selected ? Theme.c.text : Theme.c.textSecondary
        padding: 0
        Accessible.name: label
        Accessible.checkable: true
        Accessible.checked: selected

        background: Rectangle {
            // The focus ring, inside the bar.
            x: 2
            y: 2
            width: barButton.width - 4
            height: barButton.height - 4
            radius: 14
            color: "transparent"
            border.width: barButton.visualFocus ? 3 : 0
            border.color: Theme.c.focus
        }
        contentItem: Item {
            Rectangle {
                id: barPill
                y: 8
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56
                height: 28
                radius: 14
                color: barButton.selected ? Theme.c.selectedFill : "transparent"
                border.width: barButton.selected ? 1.5 : 0
                border.color: Theme.c.accent
                ShellGlyph {
                    anchors.centerIn: parent
                    name: barButton.glyph
                    size: 18
                    color: barButton.ink
                }
            }
            Label {
                anchors.top: barPill.bottom
                anchors.topMargin: 4
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: barButton.label
                color: barButton.ink
                font.pixelSize: 12
                font.weight: barButton.selected ? Font.DemiBold : Font.Medium
                elide: Text.ElideRight
            }
        }
    }
}
