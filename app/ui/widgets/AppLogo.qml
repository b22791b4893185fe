import QtQuick
import Vexo

// The app's mark: the icon as a rounded square, optionally followed by the name.
Item {
    id: logo
    property real size: 48
    property bool wordmark: false
    // Negative: half of size.
    property real wordmarkSize: -1
    readonly property int decodeWidth: AppLook.logoDecodeWidth(size, Screen.devicePixelRatio)
    readonly property real radius: 0.225 * size

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(size, word.visible ? word.implicitHeight : 0)

    Accessible.role: Accessible.Graphic
    Accessible.name: "Vexo Player"

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: logo.wordmark ? 0.3 * logo.size : 0

        Item {
            id: mark
            width: logo.size
            height: logo.size
            Accessible.ignored: true

            ClippedImage {
                id: picture
                objectName: "appLogoPicture"
                anchors.fill: parent
                source: "qrc:/assets/icon/icon.png"
                decodeWidth: logo.decodeWidth
                radius: logo.radius
                visible: status === ClippedImage.Ready
            }
            // Stand-in when the icon cannot be read.
            Rectangle {
                objectName: "appLogoFallback"
                anchors.fill: parent
                radius: logo.radius
                visible: picture.status !== ClippedImage.Ready
                color: Theme.c.accent
                Text {
                    anchors.centerIn: parent
                    text: "Vexo"
                    color: Theme.c.onAccent
                    font.pixelSize: 0.4 * logo.size
                    font.weight: Font.ExtraBold
                }
            }
            Rectangle {
                objectName: "appLogoBorder"
                anchors.fill: parent
                radius: logo.radius
                visible: Theme.c.isBlack
                color: "transparent"
                border.width: 1
                border.color: "#2A2A33"
            }
        }
        Text {
            id: word
            objectName: "appLogoWordmark"
            visible: logo.wordmark
            anchors.verticalCenter: parent.verticalCenter
            text: "Vexo Player"
            color: Theme.c.text
            font.pixelSize: logo.wordmarkSize > 0 ? logo.wordmarkSize : 0.5 * logo.size
            font.weight: Font.Bold
            font.letterSpacing: -0.2
            wrapMode: Text.NoWrap
            Accessible.ignored: true
        }
    }
}
