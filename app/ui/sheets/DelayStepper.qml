import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// "Delay  −1 −0.1 [value] +0.1 +1": 48 x 48 step buttons around a fixed-width value.
RowLayout {
    id: stepper
    property string label: ""
    property string value: ""
    property string keyPrefix: ""
    // step -> tooltip text
    property var tooltipOf: function (step) { return "" }
    signal step(real amount)
    spacing: 4

    Label {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        text: stepper.label
        color: Theme.c.text
    }
    Repeater {
        model: [-1, -0.1]
        delegate: stepButton
    }
    Label {
        objectName: stepper.keyPrefix + "Value"
        Layout.preferredWidth: 64
        horizontalAlignment: Text.AlignHCenter
        text: stepper.value
        color: Theme.c.text
    }
    Repeater {
        model: [0.1, 1]
        delegate: stepButton
    }
    Item { Layout.preferredWidth: 12 }

    Component {
        id: stepButton
        ToolButton {
            required property real modelData
            objectName: stepper.keyPrefix + modelData.toFixed(1)
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            padding: 0
            text: (modelData < 0 ? "\u2212" : "+") + (Math.abs(modelData) >= 1 ? "1" : "0.1")
            palette.buttonText: Theme.c.text
            ToolTip.visible: hovered
            ToolTip.text: stepper.tooltipOf(modelData)
            onClicked: stepper.step(modelData)
        }
    }
}
