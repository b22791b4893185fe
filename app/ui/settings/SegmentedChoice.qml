import QtQuick
import QtQuick.Controls
import Vexo

// A segmented choice without check marks: exactly one segment (or none) selected.
Row {
    id: choice
    // [{label, value}]
    property var options: []
    property var selected: undefined
    property bool choiceEnabled: true
    property string keyPrefix: ""
    signal chosen(var value)
    spacing: 0
    Accessible.role: Accessible.Grouping

    Repeater {
        model: choice.options
        delegate: AbstractButton {
            id: segment
            required property var modelData
            required property int index
            readonly property bool isSelected: choice.selected === modelData.value
            objectName: choice.keyPrefix + "." + modelData.value
            enabled: choice.choiceEnabled
            checkable: true
            checked: isSelected
            implicitWidth: Math.max(52, segLabel.implicitWidth + 28)
            implicitHeight: 36
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.label
            Accessible.checked: isSelected
            onClicked: {
                checked = Qt.binding(function() { return segment.isSelected })
                choice.chosen(modelData.value)
            }
            background: Rectangle {
                radius: 0
                color: !segment.enabled ? Theme.c.disabledFill
                       : segment.isSelected ? Theme.c.selectedFill
                       : segment.hovered ? Theme.c.surfaceHigher : Theme.c.surfaceHigh
                border.width: 1
                border.color: segment.isSelected && segment.enabled ? Theme.c.accent : Theme.c.divider
                Rectangle {
                    visible: segment.visualFocus
                    anchors.fill: parent
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.c.focus
                }
            }
            contentItem: Label {
                id: segLabel
                text: segment.modelData.label
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: segment.enabled ? Theme.c.text : Theme.c.disabledFg
                font.pixelSize: 14
                font.weight: segment.isSelected ? Font.DemiBold : Font.Normal
            }
        }
    }
}
