import QtQuick
import QtQuick.Controls
import Vexo

// A one-line remark of the account form with its mark, announced when it appears.
Row {
    id: line
    property string text
    property bool warning: false
    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Label {
        text: line.warning ? "\u26A0" : "\u2714"
        color: line.warning ? Theme.c.warning : Theme.c.success
        font.pixelSize: 14
    }
    Label {
        width: line.width - 30
        text: line.text
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.c.textSecondary
    }
}
