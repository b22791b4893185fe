import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// A choice row: title and hint, the segmented choice below them, and an optional line under it.
Item {
    id: row
    property string icon: ""
    property string title: ""
    property string hint: ""
    property string below: ""
    property var options: []
    property var selected: undefined
    property bool rowEnabled: true
    property string key: ""
    property string accessibleName: ""
    signal chosen(var value)

    implicitHeight: column.implicitHeight + 24

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            Item {
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                ShellGlyph {
                    anchors.centerIn: parent
                    name: row.icon
                    size: 22
                    color: Theme.c.textSecondary
                    opacity: row.rowEnabled ? 1 : 0.4
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.title
                    color: row.rowEnabled ? Theme.c.text : Theme.c.disabledFg
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    visible: row.hint.length > 0
                    text: row.hint
                    color: row.rowEnabled ? Theme.c.textSecondary : Theme.c.disabledFg
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
        }
        SegmentedChoice {
            objectName: row.key
            Layout.leftMargin: 44
            options: row.options
            selected: row.selected
            choiceEnabled: row.rowEnabled
            keyPrefix: row.key
            Accessible.name: row.accessibleName.length > 0 ? row.accessibleName : row.title
            onChosen: (value) => row.chosen(value)
        }
        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 44
            visible: row.below.length > 0
            text: row.below
            color: Theme.c.textSecondary
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
}
