import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Widgets

// A multiview tile's options: audio, subtitles, play and skips for titles, playback options.
Item {
    id: sheet
    objectName: "mvTileOptions"
    property string title: ""
    // Maps with "key", "label" and "subtitle".
    property var rows: []
    signal done(var value)
    implicitWidth: 480
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        bottomPadding: 12
        Label {
            width: parent.width
            leftPadding: 20
            rightPadding: 48
            bottomPadding: 8
            text: sheet.title
            elide: Text.ElideRight
            color: Theme.c.text
            font.pixelSize: 16
            font.weight: 600
        }
        Repeater {
            model: sheet.rows
            delegate: ItemDelegate {
                required property var modelData
                objectName: modelData.key
                width: column.width
                horizontalPadding: 20
                contentItem: Column {
                    Label {
                        text: modelData.label
                        color: Theme.c.text
                        font.pixelSize: 15
                    }
                    Label {
                        visible: modelData.subtitle.length > 0
                        text: modelData.subtitle
                        color: Theme.c.textMuted
                        font.pixelSize: 12
                    }
                }
                onClicked: sheet.done(modelData.key)
            }
        }
    }
}
