import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Vexo

// The centred placeholder of an empty or failed screen. Actions are { label, icon, onPressed }.
// `icon` is an icon source, or a single glyph of text.
Item {
    id: empty
    property string icon
    property string message
    property string title
    property var primaryAction: null
    property var secondaryAction: null
    // Shown in place of the icon (the home screen passes the app logo).
    property Component leading: null
    readonly property bool hasActions: !!primaryAction || !!secondaryAction

    implicitWidth: 360
    implicitHeight: column.implicitHeight + 48

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        clip: true

        Column {
            id: column
            width: Math.min(480, empty.width - 48)
            anchors.centerIn: parent

            Loader {
                anchors.horizontalCenter: parent.horizontalCenter
                active: empty.leading !== null
                visible: active
                sourceComponent: empty.leading
            }
            Loader {
                objectName: "emptyStateIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                active: empty.leading === null && empty.icon.length > 0
                visible: active
                sourceComponent: empty.icon.indexOf(":") >= 0 || empty.icon.indexOf("/") >= 0 ? iconPicture : iconGlyph
            }
            Item {
                width: 1
                height: 10
                visible: empty.leading !== null || empty.icon.length > 0
            }
            Text {
                objectName: "emptyStateTitle"
                width: parent.width
                visible: empty.title.length > 0
                text: empty.title
                color: Theme.c.text
                font.pixelSize: 16
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item {
                width: 1
                height: 6
                visible: empty.title.length > 0
            }
            Text {
                objectName: "emptyStateMessage"
                width: parent.width
                text: empty.message
                color: Theme.c.textSecondary
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item {
                objectName: "emptyStateActionGap"
                width: 1
                height: 16
                visible: empty.hasActions
            }
            Flow {
                id: actions
                objectName: "emptyStateActions"
                visible: empty.hasActions
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, implicitRowWidth)
                readonly property real implicitRowWidth: (primary.visible ? primary.implicitWidth : 0)
                    + (secondary.visible ? secondary.implicitWidth : 0)
                    + (primary.visible && secondary.visible ? spacing : 0)
                spacing: 12
                Button {
                    id: primary
                    objectName: "emptyStatePrimary"
                    visible: !!empty.primaryAction
                    highlighted: true
                    text: empty.primaryAction ? empty.primaryAction.label : ""
                    icon.source: empty.primaryAction && empty.primaryAction.icon ? empty.primaryAction.icon : ""
                    onClicked: if (empty.primaryAction && empty.primaryAction.onPressed) empty.primaryAction.onPressed()
                }
                Button {
                    id: secondary
                    objectName: "emptyStateSecondary"
                    visible: !!empty.secondaryAction
                    text: empty.secondaryAction ? empty.secondaryAction.label : ""
                    icon.source: empty.secondaryAction && empty.secondaryAction.icon ? empty.secondaryAction.icon : ""
                    onClicked: if (empty.secondaryAction && empty.secondaryAction.onPressed) empty.secondaryAction.onPressed()
                }
            }
        }
    }

    Component {
        id: iconGlyph
        Text {
            text: empty.icon
            color: Theme.c.textMuted
            font.pixelSize: 40
        }
    }
    Component {
        id: iconPicture
        IconImage {
            source: empty.icon
            sourceSize: Qt.size(40, 40)
            color: Theme.c.textMuted
        }
    }
}
