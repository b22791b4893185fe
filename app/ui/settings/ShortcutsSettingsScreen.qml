import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Nav
import Vexo.Settings

// The player's skip steps and gestures, one stored record; rules and texts in the model.
FocusScope {
    id: screen
    objectName: "shortcutsSettingsScreen"
    readonly property alias screenModel: vm

    ShortcutsSettingsModel {
        id: vm
        view: screen
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }

    Item {
        id: bar
        width: parent.width
        height: 64
        ToolButton {
            id: back
            objectName: "shortcutsBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 22
            ToolTip.text: T.t("Back", "Geri")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: Nav.of(screen) && Nav.of(screen).maybePop()
        }
        Label {
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: vm.title
            font.pixelSize: 22
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
        }
    }

    Flickable {
        id: flick
        objectName: "shortcutsList"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: column.height + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        Column {
            id: column
            width: Math.min(flick.width, 880)
            x: (flick.width - width) / 2
            Repeater {
                model: vm.rows.length
                delegate: Loader {
                    id: cell
                    required property int index
                    readonly property var row: vm.rows[index]
                    function text(field) { return cell.row[field] !== undefined ? String(cell.row[field]) : "" }
                    objectName: text("key")
                    width: column.width
                    sourceComponent: row.kind === "header" ? headerRow
                                     : row.kind === "switch" ? switchRow
                                     : row.kind === "stepper" ? stepperRow : choiceRow
                    Component {
                        id: headerRow
                        SettingsHeader { text: cell.text("title") }
                    }
                    Component {
                        id: switchRow
                        SettingsSwitchRow {
                            showIcon: false
                            title: cell.text("title")
                            hint: cell.text("hint")
                            checked: cell.row.checked === true
                            rowEnabled: cell.row.enabled !== false
                            onToggled: (on) => vm.toggle(cell.row.id, on)
                        }
                    }
                    Component {
                        id: stepperRow
                        StepperRow {
                            entry: cell.row
                            onDecrease: vm.step(cell.row.id, -1)
                            onIncrease: vm.step(cell.row.id, 1)
                            onValueTapped: vm.typeValue(cell.row.id)
                        }
                    }
                    Component {
                        id: choiceRow
                        SettingsChoiceRow {
                            icon: cell.text("icon")
                            title: cell.text("title")
                            options: cell.row.options !== undefined ? cell.row.options : []
                            selected: cell.row.selected
                            rowEnabled: cell.row.enabled !== false
                            key: cell.text("key")
                            onChosen: (value) => vm.choose(cell.row.id, value)
                        }
                    }
                }
            }
        }
    }
}
