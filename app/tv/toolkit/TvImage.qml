import QtQuick
import Vexo

// A network picture on TV: the poster-size address (large above 300 wide), decoded at its drawn
// width, the placeholder while loading and when it fails, the old picture kept until a new one
// is ready. Without an address it shows the placeholder at once.
NetImage {
    id: image
    property string url: ""
    property int fit: Image.PreserveAspectCrop

    source: url
    large: width > 300
    decodeWidth: width
    fillMode: fit
}
