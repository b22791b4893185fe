import QtQuick
import QtQuick.Controls
import Vexo

// A switch row: the switch always shows the stored value; a change asks the model, and the
// page redraws from the store.
SettingsRowFrame {
    id: row
    property bool checked: false
    signal toggled(bool on)
    tappable: true
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked
    onTapped: row.toggled(!row.checked)

    trailing: [ Switch {
        id: control
        objectName: "settingsSwitch"
        enabled: row.rowEnabled
        checked: row.checked
        Accessible.ignored: true
        onToggled: {
            const wanted = checked
            // Back to the stored value until the store says otherwise.
            checked = Qt.binding(function() { return row.checked })
            row.toggled(wanted)
        }
    } ]
}
