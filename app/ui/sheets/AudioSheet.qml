import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Sheets

// The audio sheet of a player view: the tracks (a tap closes with one) and the audio delay.
Item {
    id: sheet
    objectName: "audioSheet"
    // An AudioSheetModel.
    property var model: null
    signal done(var value)
    implicitWidth: 480
    implicitHeight: Math.min(hint.implicitHeight, (Window.window ? Window.window.height : 800) * 0.85)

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
                    objectName: "audioSheetTitle"
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 48
                    bottomPadding: 8
                    text: sheet.model ? sheet.model.title : ""
                    color: Theme.c.text
                    font.pixelSize: 16
                    font.weight: 600
                }
                Repeater {
                    model: sheet.model ? sheet.model.rows : []
                    delegate: SheetRadioRow {
                        required property var modelData
                        objectName: "audioRow_" + modelData.id
                        width: rows.width
                        text: modelData.label
                        marked: modelData.marked
                        onClicked: sheet.done(modelData.id)
                    }
                }
                Rectangle { width: parent.width; height: 1; color: Theme.c.divider }
                DelayStepper {
                    width: parent.width
                    label: T.t("Audio delay", "Ses gecikmesi")
                    value: sheet.model ? sheet.model.delayValue : ""
                    keyPrefix: "audioDelay"
                    tooltipOf: function (step) { return sheet.model ? sheet.model.delayTooltip(step) : "" }
                    onStep: amount => sheet.model.stepDelay(amount)
                }
                Label {
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 20
                    text: T.t("Sound early or late? Positive plays it later.",
                              "Ses önden ya da geriden mi geliyor? Artı değer sesi geciktirir.")
                    color: Theme.c.textSecondary
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
