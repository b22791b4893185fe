import QtQuick
import QtQuick.Controls
import Vexo

// A link row: a tap opens something. Optionally a count badge before the chevron.
SettingsRowFrame {
    id: row
    property bool chevron: false
    property int badge: 0
    trailing: [ Badge {
        objectName: "settingsBadge"
        visible: row.badge > 0
        text: String(row.badge)
    },
    ShellGlyph {
        objectName: "settingsChevron"
        visible: row.chevron
        name: "chevron_right"
        size: 22
        color: row.inkSecondary
    } ]
}
