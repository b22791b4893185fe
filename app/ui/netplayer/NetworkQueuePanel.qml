import QtQuick
import QtQuick.Controls
import Vexo

// The queue panel of the network player: "Playlist (N)" with a Close button, then one row per
// file of the queue (picture or icon, title, "Now playing" on the playing one, a check mark on
// the watched ones). A tap plays the file; the playing one only closes the panel.
Pane {
    id: panel
    objectName: "playerQueuePanel"
    // A NetworkPlayerModel.
    property var model: null
    readonly property var rows: model ? model.queueModel : null
    padding: 0
    focus: true

    background: Rectangle { color: Qt.rgba(Theme.c.surface.r, Theme.c.surface.g, Theme.c.surface.b, 0.97) }

    Keys.onPressed: (event) => {
        if (panel.model)
            event.accepted = panel.model.key(event.key, event.modifiers, event.isAutoRepeat)
    }

    Item {
        id: header
        width: parent.width
        height: 56
        Label {
            objectName: "queueHeading"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: closeButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: panel.rows ? panel.rows.heading : ""
            color: Theme.c.text
            font.pixelSize: 16
            font.weight: 600
            elide: Text.ElideRight
        }
        ToolButton {
            id: closeButton
            objectName: "queueClose"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            ToolTip.visible: hovered
            ToolTip.text: T.t("Close", "Kapat")
            Accessible.name: T.t("Close", "Kapat")
            onClicked: if (panel.model) panel.model.closeQueue()
        }
    }
    Rectangle {
        id: divider
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Theme.c.divider
    }
    ListView {
        id: list
        objectName: "queueList"
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: panel.rows
        boundsBehavior: Flickable.StopAtBounds
        Component.onCompleted: if (panel.rows)
            contentY = Math.max(0, Math.min(panel.rows.initialOffset(), contentHeight - height))
        delegate: ItemDelegate {
            id: row
            required property int index
            required property string title
            required property string picture
            required property bool playing
            required property bool watched
            objectName: "queue" + index
            width: ListView.view.width
            height: 64
            highlighted: playing
            Accessible.name: title
            background: Rectangle {
                color: row.playing ? Theme.c.selectedFill : row.hovered ? Theme.c.surfaceHigh : "transparent"
            }
            contentItem: Item {
                Rectangle {
                    id: thumb
                    width: 56
                    height: 36
                    radius: 4
                    clip: true
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.c.surfaceHigher
                    Image {
                        id: picture
                        anchors.fill: parent
                        visible: row.picture.length > 0 && status === Image.Ready
                        source: row.picture
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: !picture.visible
                        text: row.playing && row.picture.length === 0 ? "\u25B6" : "\u25A6"
                        color: row.playing && row.picture.length === 0 ? Theme.c.accent : Theme.c.textMuted
                        font.pixelSize: 16
                    }
                }
                Column {
                    anchors.left: thumb.right
                    anchors.leftMargin: 12
                    anchors.right: mark.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Label {
                        width: parent.width
                        text: row.title
                        color: Theme.c.text
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Label {
                        visible: row.playing
                        text: T.t("Now playing", "Şimdi oynuyor")
                        color: Theme.c.accent
                        font.pixelSize: 12
                    }
                }
                Text {
                    id: mark
                    objectName: "queueWatched" + row.index
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: row.watched ? 20 : 0
                    visible: row.watched
                    text: "\u2714"
                    color: Theme.c.accent
                    font.pixelSize: 16
                    Accessible.name: T.t("Watched", "İzlendi")
                }
            }
            onClicked: if (panel.model) panel.model.playFromList(index)
        }
    }
}
