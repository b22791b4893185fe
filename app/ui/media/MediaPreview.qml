import QtQuick
import Vexo

// The tile of a home-media entry: a ready-made picture address, else the thumbnail service's
// picture, with the fallback glyph until one shows (and when none comes).
Item {
    id: tile
    objectName: "mediaPreview"
    property string key: ""
    property string pictureUrl: ""
    property string videoUrl: ""
    property real durationMs: 0
    property string glyph: "movie"
    property real size: 360
    readonly property alias preview: preview
    readonly property int decodeWidth: Math.round(Screen.devicePixelRatio * size)
    readonly property bool showsPicture: pictureUrl !== "" ? net.status === Image.Ready : preview.ready
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        visible: !tile.showsPicture
        color: Theme.c.surfaceHigher
        ShellGlyph {
            anchors.centerIn: parent
            name: tile.glyph
            size: 36
            color: Theme.c.textSecondary
        }
    }
    NetImage {
        id: net
        anchors.fill: parent
        visible: tile.pictureUrl !== ""
        source: tile.pictureUrl
        decodeWidth: tile.decodeWidth
        fillMode: Image.PreserveAspectCrop
    }
    MediaPreviewItem {
        id: preview
        anchors.fill: parent
        visible: tile.pictureUrl === ""
        key: tile.pictureUrl === "" ? tile.key : ""
        videoUrl: tile.videoUrl
        durationMs: tile.durationMs
        decodeWidth: tile.decodeWidth
    }
}
