import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// A row with a value between a decrease and an increase button; the value can be tapped to
// type it while the row allows it.
Item {
    id: row
    property var entry: ({})
    signal decrease()
    signal increase()
    signal valueTapped()

    function text(field) { return row.entry[field] !== undefined ? String(row.entry[field]) : "" }
    readonly property bool rowEnabled: entry.enabled !== false
    readonly property color ink: rowEnabled ? Theme.c.text : Theme.c.disabledFg
    readonly property color inkSecondary: rowEnabled ? Theme.c.textSecondary : Theme.c.disabledFg

    implicitHeight: Math.max(56, content.implicitHeight + 24)

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 16
        Item {
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            SkipIcon {
                anchors.centerIn: parent
                visible: row.text("icon") !== "speed"
                seconds: row.entry.seconds !== undefined ? row.entry.seconds : 10
                forward: row.text("icon") === "forward30"
                size: 24
                color: row.inkSecondary
            }
            Label {
                anchors.centerIn: parent
                visible: row.text("icon") === "speed"
                text: "\u00BB"
                font.pixelSize: 24
                color: row.inkSecondary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.text("title")
                color: row.ink
                font.pixelSize: 15
                font.weight: Font.Medium
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.text("hint")
                color: row.inkSecondary
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
        ToolButton {
            objectName: row.text("key") + ".decrease"
            visible: row.entry.canDecrease === true
            text: "\u2212"
            font.pixelSize: 20
            ToolTip.text: row.text("decreaseTip")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: row.decrease()
        }
        Item {
            // Keeps the value in place when a button is not offered.
            visible: row.entry.canDecrease !== true
            Layout.preferredWidth: 40
        }
        Label {
            id: value
            objectName: row.text("key") + ".value"
            Layout.preferredWidth: 64
            horizontalAlignment: Text.AlignHCenter
            text: row.text("value")
            color: row.ink
            font.pixelSize: 15
            font.underline: row.entry.tappable === true
            Accessible.role: row.entry.tappable === true ? Accessible.Button : Accessible.StaticText
            Accessible.name: row.text("accessibleValue")
            Accessible.onPressAction: if (row.entry.tappable === true) row.valueTapped()
            TapHandler {
                enabled: row.entry.tappable === true
                onTapped: row.valueTapped()
            }
            HoverHandler {
                enabled: row.entry.tappable === true
                cursorShape: Qt.PointingHandCursor
            }
        }
        ToolButton {
            objectName: row.text("key") + ".increase"
            visible: row.entry.canIncrease === true
            text: "+"
            font.pixelSize: 20
            ToolTip.text: row.text("increaseTip")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: row.increase()
        }
        Item {
            visible: row.entry.canIncrease !== true
            Layout.preferredWidth: 40
        }
    }
}
