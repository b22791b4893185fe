import QtQuick
import Vexo

// The header of a detail page: the title's artwork behind the page content, under a scrim, with
// the content in white text. Without an address it is just the content, in the page's theme.
Item {
    id: hero
    property string imageUrl
    // The picture is the poster or cover (no wide backdrop): small, blurred.
    property bool smallArtwork: false
    default property alias content: body.data
    readonly property bool hasArtwork: imageUrl !== ""
    implicitWidth: body.childrenRect.width
    implicitHeight: body.childrenRect.height

    NetImage {
        id: picture
        objectName: "heroPicture"
        visible: hero.hasArtwork
        anchors.fill: parent
        source: hero.imageUrl
        decodeWidth: hero.smallArtwork ? 160 : 0
        large: !hero.smallArtwork
        blur: hero.smallArtwork ? 18 : 0
        fillMode: Image.PreserveAspectCrop
        placeholder: Component { Item {} }
        Accessible.ignored: true
    }
    Rectangle {
        objectName: "heroScrim"
        visible: hero.hasArtwork
        anchors.fill: parent
        Accessible.ignored: true
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.alpha(Theme.c.scrim, 0.80) }
            GradientStop { position: 1.0; color: Theme.alpha(Theme.c.scrim, 0.94) }
        }
    }
    Item {
        id: body
        objectName: "heroBody"
        anchors.fill: parent
        Theme.palette: hero.hasArtwork ? Cards.artworkPalette() : undefined
    }
}
