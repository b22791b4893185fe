import QtQuick
import Vexo

// One entry of the list view: its picture (poster, thumbnail or icon), its name, the caption
// (duration · size · resume point), the reason a file does not play here, and the watched check.
Item {
    id: entryRow
    property var browser: null
    required property int index
    required property string entryId
    required property string name
    required property bool folder
    required property bool playable
    required property string picture
    required property string pictureUrl
    required property string rowCaption
    required property string reason
    required property bool watched
    required property string rowLabel
    required property bool holdable
    readonly property alias tile: row
    readonly property real gap: TvScale.px(10)

    implicitHeight: row.height + gap

    TvFocusable {
        id: row
        objectName: "tvMediaEntry-" + entryRow.entryId
        x: TvScale.px(8)
        y: entryRow.gap / 2
        width: entryRow.width - 2 * TvScale.px(8)
        height: line.implicitHeight + 2 * TvScale.px(10)
        radius: TvScale.px(8)
        focusScale: 1.01
        text: entryRow.rowLabel
        longPressable: entryRow.holdable
        onSelect: entryRow.browser.activate(entryRow.index)
        onLongPress: entryRow.browser.hold(entryRow.index)

        Rectangle {
            anchors.fill: parent
            radius: TvScale.px(8)
            color: row.focused ? Theme.c.accent : Theme.c.surface

            Row {
                id: line
                x: TvScale.px(14)
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 2 * TvScale.px(14)
                spacing: TvScale.px(14)

                Item {
                    id: pictureBox
                    width: TvScale.px(64)
                    height: entryRow.picture === "poster" ? TvScale.px(72) : TvScale.px(40)
                    anchors.verticalCenter: parent.verticalCenter
                    TvImage {
                        objectName: "tvPosterRow-" + entryRow.entryId
                        visible: entryRow.picture === "poster"
                        anchors.centerIn: parent
                        width: TvScale.px(48)
                        height: TvScale.px(72)
                        radius: TvScale.px(6)
                        url: visible ? entryRow.pictureUrl : ""
                    }
                    TvImage {
                        objectName: "tvThumbRow-" + entryRow.entryId
                        visible: entryRow.picture === "thumbnail"
                        anchors.fill: parent
                        radius: TvScale.px(4)
                        url: visible ? entryRow.pictureUrl : ""
                    }
                    Text {
                        objectName: entryRow.picture === "blocked" ? "tvBlockedIcon-" + entryRow.entryId : ""
                        visible: entryRow.picture === "folder" || entryRow.picture === "blocked" || entryRow.picture === "movie"
                        anchors.centerIn: parent
                        text: entryRow.picture === "folder" ? "\u25A4" : (entryRow.picture === "blocked" ? "\u2298" : "\u25B6")
                        color: row.focused ? Theme.c.onAccent : Theme.c.textSecondary
                        font.pixelSize: TvScale.px(28)
                        Accessible.role: Accessible.Graphic
                        Accessible.name: entryRow.picture === "blocked" ? entryRow.reason : ""
                        Accessible.ignored: entryRow.picture !== "blocked"
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: line.width - pictureBox.width - trailing.width - 2 * line.spacing
                    spacing: TvScale.px(2)
                    TvText {
                        width: parent.width
                        tvStyle: "tvLabel"
                        font.weight: 600
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: entryRow.name
                        color: row.focused ? Theme.c.onAccent : (entryRow.playable ? Theme.c.text : Theme.c.textSecondary)
                        Accessible.ignored: true
                    }
                    TvText {
                        objectName: "tvEntryCaption-" + entryRow.entryId
                        visible: entryRow.rowCaption !== ""
                        width: parent.width
                        tvStyle: "tvCaption"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: entryRow.rowCaption
                        color: row.focused ? Theme.c.onAccent : Theme.c.textSecondary
                        Accessible.ignored: true
                    }
                    TvText {
                        objectName: "tvEntryReason-" + entryRow.entryId
                        visible: !entryRow.playable
                        width: parent.width
                        tvStyle: "tvCaption"
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        maximumLineCount: 2
                        text: entryRow.reason
                        color: row.focused ? Theme.c.onAccent : Theme.c.textSecondary
                        Accessible.ignored: true
                    }
                }
                Row {
                    id: trailing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: TvScale.px(8)
                    Text {
                        objectName: "tvWatchedMark"
                        visible: entryRow.watched
                        text: "\u2714"
                        color: row.focused ? Theme.c.onAccent : Theme.c.accent
                        font.pixelSize: TvScale.px(22)
                        Accessible.ignored: true
                    }
                    Text {
                        visible: entryRow.folder
                        text: "\u203A"
                        color: row.focused ? Theme.c.onAccent : Theme.c.textSecondary
                        font.pixelSize: TvScale.px(30)
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
