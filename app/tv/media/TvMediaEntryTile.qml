import QtQuick
import Vexo

// One entry of the grid view: a 2:3 picture (poster, thumbnail or icon) with the dimming of a
// file this TV cannot play, the watched check and the progress bar, and under it the name and
// one caption (the reason, the resume point or the duration; never the size).
Item {
    id: entryTile
    property var browser: null
    required property int index
    required property string entryId
    required property string name
    required property bool folder
    required property bool playable
    required property string picture
    required property string pictureUrl
    required property string tileCaption
    required property bool watched
    required property real progress
    required property string tileLabel
    required property bool holdable
    readonly property alias tile: tile
    readonly property real inset: TvScale.px(6)

    TvFocusable {
        id: tile
        objectName: "tvMediaEntry-" + entryTile.entryId
        x: entryTile.inset
        y: entryTile.inset
        width: entryTile.width - 2 * entryTile.inset
        height: entryTile.height - 2 * entryTile.inset
        radius: TvScale.px(10)
        focusScale: 1.05
        text: entryTile.tileLabel
        longPressable: entryTile.holdable
        onSelect: entryTile.browser.activate(entryTile.index)
        onLongPress: entryTile.browser.hold(entryTile.index)

        Item {
            anchors.fill: parent

            Rectangle {
                id: art
                width: parent.width
                height: width * 1.5
                radius: TvScale.px(10)
                color: Theme.c.surfaceHigh
                clip: true

                TvImage {
                    objectName: "tvPosterTile-" + entryTile.entryId
                    visible: entryTile.picture === "poster"
                    anchors.fill: parent
                    radius: TvScale.px(10)
                    url: visible ? entryTile.pictureUrl : ""
                    decodeWidth: width
                }
                TvImage {
                    objectName: "tvThumbTile-" + entryTile.entryId
                    visible: entryTile.picture === "thumbnail"
                    anchors.fill: parent
                    radius: TvScale.px(10)
                    url: visible ? entryTile.pictureUrl : ""
                    decodeWidth: width
                }
                Text {
                    objectName: entryTile.picture === "blocked" ? "tvBlockedIcon-" + entryTile.entryId : ""
                    visible: entryTile.picture === "folder" || entryTile.picture === "blocked" || entryTile.picture === "movie"
                    anchors.centerIn: parent
                    text: entryTile.picture === "folder" ? "\u25A4" : (entryTile.picture === "blocked" ? "\u2298" : "\u25B6")
                    color: Theme.c.textSecondary
                    font.pixelSize: TvScale.px(44)
                    Accessible.ignored: true
                }
                Rectangle {
                    objectName: "tvEntryDim"
                    visible: !entryTile.playable
                    anchors.fill: parent
                    radius: TvScale.px(10)
                    color: Qt.rgba(0, 0, 0, 0.45)
                }
                Rectangle {
                    objectName: "tvWatchedMark"
                    visible: entryTile.watched
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: TvScale.px(8)
                    width: TvScale.px(26)
                    height: width
                    radius: width / 2
                    color: Theme.c.accent
                    Text {
                        anchors.centerIn: parent
                        text: "\u2714"
                        color: Theme.c.onAccent
                        font.pixelSize: TvScale.px(15)
                        Accessible.ignored: true
                    }
                }
                Rectangle {
                    objectName: "tvEntryProgress-" + entryTile.entryId
                    visible: entryTile.progress >= 0
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: TvScale.px(5)
                    color: Qt.rgba(0, 0, 0, 0.54)
                    Rectangle {
                        width: parent.width * Math.max(0, entryTile.progress)
                        height: parent.height
                        color: Theme.c.accent
                    }
                }
            }
            Column {
                anchors.top: art.bottom
                anchors.topMargin: TvScale.px(8)
                width: parent.width
                TvText {
                    width: parent.width
                    tvStyle: "tvLabel"
                    font.weight: 600
                    lineHeight: 1.25
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    text: entryTile.name
                    color: entryTile.playable ? Theme.c.text : Theme.c.textSecondary
                    Accessible.ignored: true
                }
                TvText {
                    objectName: "tvTileCaption-" + entryTile.entryId
                    visible: entryTile.tileCaption !== ""
                    width: parent.width
                    tvStyle: "tvCaption"
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: entryTile.tileCaption
                    Accessible.ignored: true
                }
            }
        }
    }
}
