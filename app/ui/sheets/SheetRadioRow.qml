import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// A choice of a sheet: a radio mark (filled in the accent colour when marked) and a text on one
// line.
ItemDelegate {
    id: row
    // A sheet's choices are Tab stops (a list delegate is none by default).
    focusPolicy: Qt.StrongFocus
    property bool marked: false
    horizontalPadding: 20
    implicitHeight: 48
    highlighted: marked

    contentItem: RowLayout {
        spacing: 16
        Rectangle {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            radius: 9
            color: "transparent"
            border.width: 2
            border.color: row.marked ? Theme.c.accent : Theme.c.textSecondary
            Rectangle {
                anchors.centerIn: parent
                width: 8
                height: 8
                radius: 4
                color: Theme.c.accent
                visible: row.marked
            }
        }
        Label {
            Layout.fillWidth: true
            text: row.text
            color: Theme.c.text
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
