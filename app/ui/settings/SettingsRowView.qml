import QtQuick
import QtQuick.Controls
import Vexo

// One row of the settings page drawn by its kind. `model` is the page's view-model.
Loader {
    id: view
    property var row: ({})
    property var model: null
    readonly property string kind: row.kind !== undefined ? row.kind : ""
    readonly property string rowKey: row.key !== undefined ? row.key : ""
    objectName: rowKey.length > 0 ? rowKey : "settingsRow." + (row.id !== undefined ? row.id : "")

    function text(field) { return view.row[field] !== undefined ? String(view.row[field]) : "" }

    sourceComponent: kind === "header" ? headerRow
                     : kind === "switch" ? switchRow
                     : kind === "link" ? linkRow
                     : kind === "choice" ? choiceRow
                     : kind === "sizeButtons" ? sizeRow
                     : kind === "backdrop" ? backdropRow
                     : kind === "subtitle" ? subtitleRow
                     : kind === "langs" ? langsRow
                     : kind === "about" ? aboutRow : null

    Component {
        id: headerRow
        SettingsHeader { text: view.text("title") }
    }
    Component {
        id: switchRow
        SettingsSwitchRow {
            icon: view.text("icon")
            title: view.text("title")
            hint: view.text("hint")
            hint2: view.text("hint2")
            checked: view.row.checked === true
            rowEnabled: view.row.enabled !== false
            onToggled: (on) => { if (view.model) view.model.toggle(view.row.id, on) }
        }
    }
    Component {
        id: linkRow
        SettingsLinkRow {
            icon: view.text("icon")
            tone: view.text("tone")
            title: view.text("title")
            hint: view.text("hint")
            rowEnabled: view.row.enabled !== false
            tappable: view.row.tappable !== false
            chevron: view.row.chevron === true
            badge: view.row.badge !== undefined ? view.row.badge : 0
            onTapped: if (view.model) view.model.activate(view.row.id)
        }
    }
    Component {
        id: choiceRow
        SettingsChoiceRow {
            icon: view.text("icon")
            title: view.text("title")
            hint: view.text("hint")
            below: view.text("below")
            options: view.row.options !== undefined ? view.row.options : []
            selected: view.row.selected
            rowEnabled: view.row.enabled !== false
            key: view.rowKey
            accessibleName: view.text("accessibleName")
            onChosen: (value) => { if (view.model) view.model.choose(view.row.id, value) }
        }
    }
    Component {
        id: sizeRow
        SettingsRowFrame {
            icon: view.text("icon")
            title: view.text("title")
            hint: view.text("hint")
            tappable: false
            trailing: [ ToolButton {
                objectName: "settingsSubtitleSmaller"
                text: "A\u2212"
                enabled: view.row.canSmaller === true
                ToolTip.text: view.text("smallerTip")
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                onClicked: if (view.model) view.model.activate("subSmaller")
            },
            ToolButton {
                objectName: "settingsSubtitleLarger"
                text: "A+"
                enabled: view.row.canLarger === true
                ToolTip.text: view.text("largerTip")
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                onClicked: if (view.model) view.model.activate("subLarger")
            } ]
        }
    }
    Component {
        id: backdropRow
        Item {
            implicitHeight: picker.implicitHeight + 16
            BackdropPicker {
                id: picker
                x: 20
                y: 8
                width: parent.width - 40
            }
        }
    }
    Component {
        id: subtitleRow
        Item {
            implicitHeight: column.implicitHeight + 24
            Column {
                id: column
                x: 20
                y: 16
                width: parent.width - 40
                spacing: 6
                Label {
                    width: parent.width
                    text: view.text("title")
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: Theme.c.text
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                }
                Label {
                    width: parent.width
                    text: view.text("hint")
                    font.pixelSize: 13
                    color: Theme.c.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }
    Component {
        id: langsRow
        LangPicker {
            title: view.text("title")
            hint: view.text("hint")
            codes: view.row.codes !== undefined ? view.row.codes : []
            key: view.rowKey
            onToggledCode: (code) => { if (view.model) view.model.toggleLang(view.row.id, code) }
        }
    }
    Component {
        id: aboutRow
        SettingsRowFrame {
            title: view.text("title")
            hint: view.text("hint")
            tappable: false
            iconItem: Component {
                AppLogo {
                    size: 40
                    wordmark: false
                    Accessible.ignored: true
                }
            }
        }
    }
}
