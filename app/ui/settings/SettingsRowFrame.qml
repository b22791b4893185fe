import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// What every settings row shares: the icon at the left, the title with its hint lines below,
// and a place at the right for the row's control. A tap on the row runs `tapped`.
Item {
    id: frame
    property string icon: ""
    property string tone: ""
    property string title: ""
    property string hint: ""
    // A second, smaller line under the hint; empty for none.
    property string hint2: ""
    property bool tappable: true
    property bool rowEnabled: true
    property bool showIcon: true
    // The controls at the right end: `trailing: [ Switch { } ]`.
    property alias trailing: trailingBox.data
    // Drawn in place of the glyph (the app logo).
    property Component iconItem: null
    signal tapped()

    readonly property color ink: rowEnabled ? Theme.c.text : Theme.c.disabledFg
    readonly property color inkSecondary: rowEnabled ? Theme.c.textSecondary : Theme.c.disabledFg

    implicitHeight: Math.max(56, content.implicitHeight + 24)
    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: title
    Accessible.description: hint
    Accessible.onPressAction: if (tappable && rowEnabled) frame.tapped()

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        radius: 10
        color: Theme.c.text
        opacity: !frame.tappable || !frame.rowEnabled ? 0 : tap.pressed ? 0.10 : tap.containsMouse ? 0.05 : 0
    }
    // Under the row's content: a control at the end takes its own clicks.
    MouseArea {
        id: tap
        anchors.fill: parent
        enabled: frame.tappable && frame.rowEnabled
        hoverEnabled: true
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: frame.tapped()
    }

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 16

        Item {
            visible: frame.showIcon
            Layout.preferredWidth: frame.iconItem !== null ? 40 : 28
            Layout.preferredHeight: frame.iconItem !== null ? 40 : 28
            Layout.alignment: Qt.AlignVCenter
            ShellGlyph {
                anchors.centerIn: parent
                visible: frame.iconItem === null
                name: frame.icon
                size: 22
                color: !frame.rowEnabled ? Theme.c.disabledFg
                       : frame.tone === "accent" ? Theme.c.accentText
                       : frame.tone === "danger" ? Theme.c.danger : Theme.c.textSecondary
            }
            Loader {
                anchors.centerIn: parent
                active: frame.iconItem !== null
                sourceComponent: frame.iconItem
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: frame.title
                color: frame.ink
                font.pixelSize: 15
                font.weight: Font.Medium
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                visible: frame.hint.length > 0
                text: frame.hint
                color: frame.inkSecondary
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "settingsRowHint2"
                Layout.fillWidth: true
                visible: frame.hint2.length > 0
                text: frame.hint2
                color: frame.inkSecondary
                font.pixelSize: 11
                wrapMode: Text.Wrap
            }
        }
        Row {
            id: trailingBox
            Layout.alignment: Qt.AlignVCenter
            spacing: 8
        }
    }
}
