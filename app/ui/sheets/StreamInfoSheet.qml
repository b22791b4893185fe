import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Sheets

// The technical details of what is playing, read again every second while the sheet is open.
Item {
    id: sheet
    objectName: "streamInfoSheet"
    // A StreamInfoModel.
    property var model: null
    signal done(var value)
    implicitWidth: 480
    implicitHeight: Math.min(hint.implicitHeight, (Window.window ? Window.window.height : 800) * 0.8)

    // The model stops its timer itself when the sheet has closed.
    Component.onCompleted: if (model) model.start()

    ScrollMoreHint {
        id: hint
        anchors.fill: parent
        peekOnShow: true
        cutLastRow: true
        bandHeight: 40
        chevronSize: 20
        bottomInset: 0

        Flickable {
            implicitHeight: rows.implicitHeight
            contentWidth: width
            contentHeight: rows.implicitHeight
            clip: true
            Column {
                id: rows
                width: parent.width
                bottomPadding: 16
                spacing: 6
                Label {
                    objectName: "streamInfoTitle"
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 48
                    bottomPadding: 6
                    text: sheet.model ? sheet.model.title : ""
                    color: Theme.c.text
                    font.pixelSize: 16
                    font.weight: 600
                }
                Label {
                    objectName: "streamInfoEmpty"
                    visible: sheet.model !== null && sheet.model.loaded && sheet.model.rows.length === 0
                    leftPadding: 20
                    text: sheet.model ? sheet.model.emptyText : ""
                    color: Theme.c.textSecondary
                    font.pixelSize: 13
                }
                Repeater {
                    model: sheet.model ? sheet.model.rows : []
                    delegate: Row {
                        required property var modelData
                        required property int index
                        objectName: "streamInfoRow_" + index
                        leftPadding: 20
                        Label {
                            width: 150
                            text: modelData.label
                            color: Theme.c.textSecondary
                            font.pixelSize: 13
                        }
                        Label {
                            objectName: "streamInfoValue_" + index
                            width: rows.width - 190
                            text: modelData.value
                            color: Theme.c.text
                            font.pixelSize: 13
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }
}
