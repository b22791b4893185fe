import QtQuick
import Vexo

// A network picture: posters, logos, artwork. The placeholder (a surfaceHigh box unless one is
// given) shows until the first picture is there, and stays when it cannot be loaded.
Item {
    id: root
    property string source
    // Logical px the picture is drawn at; 0 decodes at its own size.
    property real decodeWidth: 0
    property int fillMode: Image.PreserveAspectFit
    property bool large: false
    // Rounded corners and a Gaussian blur, in logical px.
    property real radius: 0
    property real blur: 0
    property Component placeholder: null
    readonly property int status: picture.status
    readonly property bool ready: picture.hasPicture
    readonly property size pictureSize: picture.pictureSize
    readonly property string requestedSource: picture.requestedSource

    Loader {
        anchors.fill: parent
        active: !picture.hasPicture
        sourceComponent: root.placeholder ? root.placeholder : plainBox
    }
    NetPicture {
        id: picture
        objectName: "netPicture"
        anchors.fill: parent
        source: root.source
        decodeWidth: root.decodeWidth
        fillMode: root.fillMode
        large: root.large
        radius: root.radius
        blur: root.blur
    }
    Component {
        id: plainBox
        Rectangle { color: Theme.c.surfaceHigh; radius: root.radius }
    }
}
