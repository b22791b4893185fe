import QtQuick
import QtQuick.Controls
import Vexo

// The Flight Mode download button of a movie (`itemKey`) or an episode (`episode`, a row map of
// the series page). `compact`: an icon button with the label as its tooltip.
Item {
    id: root
    objectName: "offlineButton"
    property string itemKey: ""
    property var episode: ({})
    property bool compact: false
    readonly property alias model: model
    implicitWidth: compact ? 40 : full.implicitWidth
    implicitHeight: compact ? 40 : full.implicitHeight
    Accessible.ignored: true

    OfflineButtonModel {
        id: model
        view: root
        itemKey: root.itemKey
        episode: root.episode || ({})
    }

    Component {
        id: iconOrRing
        Item {
            implicitWidth: root.compact ? 22 : 18
            implicitHeight: implicitWidth
            ShellGlyph {
                anchors.centerIn: parent
                visible: !model.ring
                name: model.icon
                size: root.compact ? 22 : 18
                color: model.accentIcon ? Theme.c.accentText : Theme.c.text
            }
            ProgressRing {
                anchors.fill: parent
                visible: model.ring
                value: model.progress
                stroke: root.compact ? 2.5 : 2.2
            }
        }
    }

    ToolButton {
        id: small
        objectName: "offlineButtonCompact"
        visible: root.compact
        anchors.fill: parent
        Accessible.name: model.label
        ToolTip.visible: hovered
        ToolTip.text: model.label
        ToolTip.delay: 500
        contentItem: Item {
            Loader {
                anchors.centerIn: parent
                sourceComponent: iconOrRing
            }
        }
        background: Rectangle {
            radius: 20
            color: small.down || small.hovered ? Theme.c.surfaceHigh : "transparent"
            border.width: small.visualFocus ? 3 : 0
            border.color: Theme.c.focus
        }
        onClicked: model.press()
    }

    Button {
        id: full
        objectName: "offlineButtonFull"
        visible: !root.compact
        anchors.fill: parent
        Accessible.name: model.label
        contentItem: Row {
            spacing: 8
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: iconOrRing
            }
            Label {
                objectName: "offlineButtonLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: model.label
                color: Theme.c.text
                font.pixelSize: 14
                font.weight: Font.Medium
            }
        }
        onClicked: model.press()
    }
}
