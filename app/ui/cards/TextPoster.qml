import QtQuick
import Vexo

// What a poster shows without a picture: its title as text.
Rectangle {
    id: poster
    property string text
    color: Theme.c.surfaceHigh
    radius: 10
    Text {
        anchors.fill: parent
        anchors.margins: 6
        text: poster.text
        color: Theme.c.textSecondary
        font.pixelSize: 11
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
}
