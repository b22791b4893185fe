import QtQuick
import QtQuick.Controls
import Vexo

// A section title of the settings pages: upper-cased by the view-model for the app language,
// small, bold, letter-spaced, in the accent colour, announced as a heading.
Item {
    id: header
    property string text: ""
    implicitHeight: label.implicitHeight + 36
    Accessible.role: Accessible.Heading
    Accessible.name: text

    Label {
        id: label
        objectName: "settingsHeaderText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: 8
        text: header.text
        color: Theme.c.accentText
        font.pixelSize: 12
        font.weight: Font.Bold
        font.letterSpacing: 1.4
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
