import QtQuick
import Vexo

// The user's own picture: decoded at the longer page side times the zoom, covering the page,
// placed by the frame's alignment and zoom, under a veil of the page colour.
Item {
    id: layerView
    objectName: "backdropImage"
    property url path
    property real frameX: 0
    property real frameY: 0
    property real frameZoom: 1
    // Negative: automatic.
    property real frameDim: -1
    readonly property int decodeWidth: AppLook.imageDecodeWidth(width, height, Screen.devicePixelRatio, frameZoom)
    readonly property real dim: AppLook.dimFor(frameDim, Theme.c)
    readonly property rect placed: AppLook.coverRect(width, height, picture.pictureWidth, picture.pictureHeight,
                                                     frameX, frameY, frameZoom)
    readonly property alias picture: picture
    clip: true

    Rectangle {
        anchors.fill: parent
        color: Theme.c.bg
    }
    SwapImage {
        id: picture
        x: layerView.placed.x
        y: layerView.placed.y
        width: layerView.placed.width
        height: layerView.placed.height
        fillMode: Image.Stretch
        source: layerView.path
        decodeWidth: layerView.width > 0 ? layerView.decodeWidth : 0
    }
    Rectangle {
        objectName: "backdropDim"
        anchors.fill: parent
        color: Theme.c.bg
        opacity: layerView.dim
    }
}
