import QtQuick
import QtQuick.Controls
import Vexo

// The card over the video when playback failed: an icon, a title, a message and its actions
// (the first filled and focused, the others outlined).
Rectangle {
    id: card
    objectName: "playerErrorCard"
    property string title: ""
    property string message: ""
    property string icon: "\u26A0"
    // Maps with "id", "label" and "primary".
    property var actions: []
    signal action(string id)
    width: Math.min(420, parent ? parent.width - 32 : 420)
    implicitHeight: column.implicitHeight + 48
    radius: 14
    color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.88)

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 10
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.icon
            color: "#F87171"
            font.pixelSize: 32
        }
        Label {
            objectName: "playerErrorTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: card.title
            color: Theme.c.onScrim
            font.pixelSize: 16
            font.weight: 600
        }
        Label {
            objectName: "playerErrorMessage"
            width: parent.width
            visible: card.message.length > 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: card.message
            color: Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.82)
            font.pixelSize: 13
        }
        Flow {
            width: parent.width
            spacing: 8
            visible: !!card.actions && card.actions.length > 0
            layoutDirection: Qt.LeftToRight
            Repeater {
                model: card.actions || []
                delegate: PlayerCardButton {
                    required property var modelData
                    required property int index
                    objectName: "playerErrorAction_" + modelData.id
                    text: modelData.label
                    filled: modelData.primary
                    focus: modelData.primary
                    Component.onCompleted: if (modelData.primary) forceActiveFocus()
                    onClicked: card.action(modelData.id)
                }
            }
        }
    }
}
