import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Sheets

// Online subtitle results for the playing title, best first; a tap downloads one and closes.
Item {
    id: sheet
    objectName: "onlineSubtitlesSheet"
    // An OnlineSubtitlesSheetModel.
    property var model: null
    signal done(var value)
    implicitWidth: 560
    implicitHeight: Math.min(hint.implicitHeight, (Window.window ? Window.window.height : 800) * 0.85)

    Connections {
        target: sheet.model
        function onFinished() { sheet.done("picked") }
    }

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
                bottomPadding: 12
                Label {
                    objectName: "onlineSubtitlesTitle"
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 48
                    text: sheet.model ? sheet.model.title : ""
                    color: Theme.c.text
                    font.pixelSize: 16
                    font.weight: 600
                }
                Label {
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 20
                    bottomPadding: 8
                    text: sheet.model ? sheet.model.queryText : ""
                    color: Theme.c.textSecondary
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
                BusyIndicator {
                    objectName: "onlineSubtitlesBusy"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: sheet.model !== null && sheet.model.busy
                    running: visible
                }
                Label {
                    objectName: "onlineSubtitlesStatus"
                    visible: text !== ""
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 20
                    bottomPadding: 8
                    text: sheet.model ? sheet.model.status : ""
                    color: Theme.c.textSecondary
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: sheet.model ? sheet.model.rows : []
                    delegate: ItemDelegate {
                        required property var modelData
                        objectName: "onlineSubtitle_" + modelData.index
                        width: rows.width
                        horizontalPadding: 20
                        enabled: !sheet.model.busy
                        onClicked: sheet.model.pick(modelData.index)
                        contentItem: Column {
                            Label {
                                width: parent.width
                                text: modelData.label
                                color: Theme.c.text
                                elide: Text.ElideRight
                            }
                            Label {
                                width: parent.width
                                text: modelData.detail
                                color: Theme.c.textSecondary
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }
    }
}
