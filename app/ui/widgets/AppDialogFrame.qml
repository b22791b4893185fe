import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// The frame of the app's dialog routes: an optional picture above the title, the title, the
// content and a row of actions at the bottom right.
Pane {
    id: frame
    property string title: ""
    // Above the title (the gate's logo); none by default.
    property Component picture: null
    default property alias content: body.data
    property alias actions: actionRow.data
    property real preferredWidth: 400

    width: Math.min(preferredWidth, parent ? parent.width - 48 : preferredWidth)
    padding: 24
    // A card of its own over the scrim, whatever the page behind it shows.
    background: Rectangle {
        color: Theme.c.surfaceHigh
        radius: 16
        border.width: 1
        border.color: Theme.c.divider
    }

    contentItem: ColumnLayout {
        spacing: 16
        Loader {
            Layout.alignment: Qt.AlignHCenter
            active: frame.picture !== null
            visible: active
            sourceComponent: frame.picture
        }
        Label {
            Layout.fillWidth: true
            visible: frame.title.length > 0
            text: frame.title
            font.pixelSize: 20
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 12
        }
        RowLayout {
            id: actionRow
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            spacing: 8
        }
    }
}
