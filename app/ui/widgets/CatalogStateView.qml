import QtQuick
import Vexo
import QtQuick.Controls

// What a catalog screen shows instead of its content: no account, loading, error or empty.
// Ready takes no space.
Item {
    id: root
    objectName: "catalogStateView"
    // A CatalogStateModel.
    property var model: null
    property color accent: Theme.c.accent
    property color accentInk: Theme.c.onAccent
    property color textColor: Theme.c.text
    property color textSecondary: Theme.c.textSecondary
    property color textMuted: Theme.c.textMuted
    property color outline: Theme.c.outline
    readonly property string view: model ? model.view : ""
    visible: view.length > 0
    implicitWidth: visible ? 480 : 0
    implicitHeight: visible ? (view === "loading" ? loading.implicitHeight : column.implicitHeight + 48) : 0

    CatalogLoading {
        id: loading
        anchors.fill: parent
        visible: root.view === "loading"
        message: root.model ? root.model.loadingText : ""
        accent: root.accent
        textSecondary: root.textSecondary
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: root.view === "empty"
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true

        Column {
            id: column
            width: Math.min(480, flick.width) - 48
            anchors.centerIn: parent
            spacing: 0

            ShellGlyph {
                anchors.horizontalCenter: parent.horizontalCenter
                name: root.model ? root.model.icon : ""
                size: 40
                color: root.textMuted
            }
            Item { width: 1; height: 10 }
            Label {
                objectName: "catalogStateTitle"
                width: parent.width
                visible: text.length > 0
                text: root.model ? root.model.title : ""
                color: root.textColor
                font.pixelSize: 16
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }
            Item { width: 1; height: 6 }
            Label {
                objectName: "catalogStateMessage"
                width: parent.width
                text: root.model ? root.model.message : ""
                color: root.textSecondary
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16; visible: actions.visible }
            Flow {
                id: actions
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, primary.implicitWidth + secondary.implicitWidth + 12)
                spacing: 12
                visible: primary.visible || secondary.visible
                Button {
                    id: primary
                    objectName: "catalogStatePrimary"
                    readonly property var act: root.model ? root.model.primary : ({})
                    visible: act.id !== undefined
                    text: act.label || ""
                    highlighted: true
                    palette.button: root.accent
                    palette.buttonText: root.accentInk
                    palette.highlight: root.accent
                    palette.highlightedText: root.accentInk
                    implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
                    onClicked: root.model.act(act.id, root)
                }
                Button {
                    id: secondary
                    objectName: "catalogStateSecondary"
                    readonly property var act: root.model ? root.model.secondary : ({})
                    visible: act.id !== undefined
                    text: act.label || ""
                    flat: true
                    palette.buttonText: root.textColor
                    implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
                    background: Rectangle {
                        radius: 4
                        color: "transparent"
                        border.width: 1
                        border.color: root.outline
                    }
                    onClicked: root.model.act(act.id, root)
                }
            }
        }
    }
}
