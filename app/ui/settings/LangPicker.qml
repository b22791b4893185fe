import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// One language set: the title, an optional hint and the 20 language chips in a wrapping row.
// It keeps no state: a chip tap hands the code to the model, which stores a new set.
Item {
    id: picker
    property string title: ""
    property string hint: ""
    // [{code, label, selected}]
    property var codes: []
    property string key: ""
    signal toggledCode(string code)

    implicitHeight: column.implicitHeight + 16

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.leftMargin: 64
        anchors.rightMargin: 20
        spacing: 6
        Label {
            Layout.fillWidth: true
            text: picker.title
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.c.text
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            visible: picker.hint.length > 0
            text: picker.hint
            font.pixelSize: 12
            color: Theme.c.textSecondary
            wrapMode: Text.Wrap
        }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: picker.codes
                delegate: Chip {
                    required property var modelData
                    objectName: picker.key + "." + modelData.code
                    text: modelData.label
                    checked: modelData.selected
                    onClicked: {
                        checked = Qt.binding(function() { return modelData.selected })
                        picker.toggledCode(modelData.code)
                    }
                }
            }
        }
    }
}
