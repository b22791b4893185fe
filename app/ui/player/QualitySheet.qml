import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Widgets

// The quality choice of a live channel: one row per stream variant, the one on screen marked.
Item {
    id: sheet
    objectName: "qualitySheet"
    property string title: ""
    // Maps with "index", "label", "name" and "marked".
    property var rows: []
    signal done(var value)
    implicitWidth: 480
    implicitHeight: Math.min(hint.implicitHeight, (Window.window ? Window.window.height : 800) * 0.8)

    ScrollMoreHint {
        id: hint
        anchors.fill: parent
        peekOnShow: true
        cutLastRow: true
        bandHeight: 40
        chevronSize: 20
        bottomInset: 0

        Flickable {
            implicitHeight: column.implicitHeight
            contentWidth: width
            contentHeight: column.implicitHeight
            clip: true
            Column {
                id: column
                width: parent.width
                bottomPadding: 12
                Label {
                    objectName: "qualitySheetTitle"
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 48
                    bottomPadding: 8
                    text: sheet.title
                    color: Theme.c.text
                    font.pixelSize: 16
                    font.weight: 600
                }
                Repeater {
                    model: sheet.rows
                    delegate: SheetRadioRow {
                        required property var modelData
                        objectName: "qualityRow_" + modelData.index
                        width: column.width
                        implicitHeight: 56
                        marked: modelData.marked
                        text: modelData.label
                        contentItem: Row {
                            spacing: 16
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 18
                                height: 18
                                radius: 9
                                color: "transparent"
                                border.width: 2
                                border.color: modelData.marked ? Theme.c.accent : Theme.c.textSecondary
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 8
                                    height: 8
                                    radius: 4
                                    color: Theme.c.accent
                                    visible: modelData.marked
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                Label {
                                    text: modelData.label
                                    color: modelData.marked ? Theme.c.accentText : Theme.c.text
                                    font.pixelSize: 15
                                }
                                Label {
                                    text: modelData.name
                                    color: Theme.c.textMuted
                                    font.pixelSize: 12
                                }
                            }
                        }
                        onClicked: sheet.done(modelData.index)
                    }
                }
            }
        }
    }
}
