import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Sheets

// The text encoding picker: all encodings, the current one marked; a tap closes with its id.
Item {
    id: sheet
    objectName: "subtitleEncodingSheet"
    property var rows: []
    signal done(var value)
    implicitWidth: 420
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
            implicitHeight: list.implicitHeight
            contentWidth: width
            contentHeight: list.implicitHeight
            clip: true
            Column {
                id: list
                width: parent.width
                bottomPadding: 12
                Label {
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 48
                    text: T.t("Character Encoding", "Karakter Kodlaması") + " (" + sheet.rows.length + ")"
                    color: Theme.c.text
                    font.pixelSize: 16
                    font.weight: 600
                }
                Label {
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 20
                    bottomPadding: 8
                    text: T.texts.subtitleEncodingHint
                    color: Theme.c.textSecondary
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: sheet.rows
                    delegate: SheetRadioRow {
                        required property var modelData
                        objectName: "encoding_" + modelData.id
                        width: list.width
                        text: modelData.label
                        marked: modelData.marked
                        onClicked: sheet.done(modelData.id)
                    }
                }
            }
        }
    }
}
