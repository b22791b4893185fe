import QtQuick
import Vexo

// The grain backdrop: the page colour under the grain picture of the palette's tone, decoded at
// the page's physical width and cropped to cover the page.
Item {
    id: texture
    objectName: "backdropGrain"
    readonly property bool landscape: width >= height
    readonly property string asset: AppLook.textureAssetFor(Theme.c, landscape)
    readonly property int decodeWidth: AppLook.textureDecodeWidth(width, Screen.devicePixelRatio)
    readonly property alias picture: picture

    Rectangle {
        anchors.fill: parent
        color: Theme.c.bg
    }
    SwapImage {
        id: picture
        anchors.fill: parent
        source: texture.width > 0 ? "qrc:/" + texture.asset : ""
        decodeWidth: texture.decodeWidth
    }
}
