import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// How a server at a home address is reached: home only, outside only or both, and "Sign in
// again" for a server that already signs in outside. A tap closes the sheet with the choice.
Item {
    id: sheet
    objectName: "reachSheet"
    // A ReachSheet.
    property var model: null
    signal done(var value)
    implicitWidth: 480
    implicitHeight: body.implicitHeight + 20

    Connections {
        target: sheet.model
        ignoreUnknownSignals: true
        function onCloseRequested(value) { sheet.done(value) }
    }

    ColumnLayout {
        id: body
        x: 20
        width: parent.width - 40
        spacing: 10

        Label {
            objectName: "remoteAskTitle"
            Layout.fillWidth: true
            Layout.rightMargin: 32
            text: sheet.model ? sheet.model.title : ""
            font.pixelSize: 18
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
        }
        Label {
            Layout.fillWidth: true
            text: sheet.model ? sheet.model.message : ""
            wrapMode: Text.Wrap
            color: Theme.c.textSecondary
        }
        Repeater {
            model: sheet.model ? sheet.model.options : []
            ItemDelegate {
                id: card
                required property var modelData
                objectName: modelData.key
                Layout.fillWidth: true
                implicitHeight: 56
                Accessible.name: modelData.text + (modelData.current ? ", " + modelData.currentText : "")
                onClicked: sheet.model.activate(modelData.id)
                background: Rectangle {
                    radius: 12
                    color: card.modelData.current ? Theme.c.selectedFill : Theme.c.surfaceHigh
                    border.width: card.modelData.current ? 1.5 : 1
                    border.color: card.visualFocus ? Theme.c.focus : card.modelData.current ? Theme.c.accent : Theme.c.divider
                }
                contentItem: RowLayout {
                    spacing: 12
                    ShellGlyph { name: card.modelData.icon; size: 20; color: Theme.c.text }
                    Label {
                        Layout.fillWidth: true
                        text: card.modelData.text
                        wrapMode: Text.Wrap
                    }
                    Label {
                        visible: card.modelData.current
                        text: card.modelData.currentText
                        color: Theme.c.accentText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
}
