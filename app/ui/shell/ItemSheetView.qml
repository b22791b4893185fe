import QtQuick
import QtQuick.Controls
import Vexo

// The body of the item action sheet and the folder chooser: a title and rows of an icon and a
// text. A tap hands the row to the model, which closes the sheet when the row says so.
Item {
    id: root
    objectName: "itemSheet"
    // An ItemActionSheet or FolderChooser.
    property var model: null
    property color textColor: Theme.c.text
    property color textSecondary: Theme.c.textSecondary
    property color accentText: Theme.c.accentText
    property color danger: Theme.c.danger
    property color pressedFill: Theme.c.surfaceHigher
    implicitWidth: 420
    implicitHeight: title.implicitHeight + 24 + list.contentHeight

    function toneColor(tone) {
        if (tone === "accent")
            return accentText
        if (tone === "danger")
            return danger
        if (tone === "secondary")
            return textSecondary
        return textColor
    }

    Label {
        id: title
        x: 16
        y: 12
        width: parent.width - 32
        text: root.model ? root.model.title : ""
        color: root.textColor
        font.pixelSize: 16
        font.weight: Font.DemiBold
        maximumLineCount: 2
        elide: Text.ElideRight
        wrapMode: Text.Wrap
    }

    ListView {
        id: list
        anchors.top: title.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        interactive: contentHeight > height
        model: root.model ? root.model.rows : []
        delegate: ItemDelegate {
            id: row
            required property var modelData
            focusPolicy: Qt.StrongFocus
            objectName: modelData.key.length ? modelData.key : "sheetRow_" + modelData.id
            width: ListView.view.width
            height: modelData.subtitle.length ? 64 : 52
            onClicked: root.model.activate(modelData.id)
            background: Rectangle {
                color: row.down || row.hovered ? root.pressedFill : "transparent"
            }
            contentItem: Item {
                ShellGlyph {
                    id: icon
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    name: row.modelData.icon
                    size: 20
                    color: root.toneColor(row.modelData.tone)
                }
                Column {
                    x: icon.x + icon.width + 16
                    width: parent.width - x - trailing.width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    Label {
                        width: parent.width
                        text: row.modelData.text
                        color: row.modelData.tone === "danger" ? root.danger : root.textColor
                        elide: Text.ElideRight
                    }
                    Label {
                        width: parent.width
                        visible: text.length > 0
                        text: row.modelData.subtitle
                        color: root.textSecondary
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                }
                Label {
                    id: trailing
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.trailing
                    color: root.textSecondary
                }
            }
        }
    }
}
