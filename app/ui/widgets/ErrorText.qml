import QtQuick
import Vexo
import QtQuick.Controls
import QtQuick.Layouts

// The error line under a field: up to three lines, hidden when empty.
Label {
    Layout.fillWidth: true
    visible: text.length > 0
    wrapMode: Text.Wrap
    maximumLineCount: 3
    elide: Text.ElideRight
    color: Theme.c.danger
}
