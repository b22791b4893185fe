import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Sheets

// The subtitle sheet of a player view: tracks, the loaded file, where to get one, the text
// encoding, the delay, the size and the style.
Item {
    id: sheet
    objectName: "subtitleSheet"
    // A SubtitleSheetModel.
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
                    objectName: "subtitleSheetTitle"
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
                        objectName: "subtitleRow_" + modelData.kind + "_" + modelData.id
                        width: rows.width
                        text: modelData.label
                        marked: modelData.marked
                        onClicked: sheet.model.pick(modelData.kind, modelData.id)
                    }
                }
                SheetRow {
                    objectName: "subtitleFromFile"
                    width: parent.width
                    visible: sheet.model && sheet.model.allowFile
                    glyph: "\u21E9"
                    text: T.t("Load subtitle file\u2026", "Dosyadan altyazı yükle\u2026")
                    onClicked: sheet.done("file")
                }
                SheetRow {
                    objectName: "subtitleFromNetwork"
                    width: parent.width
                    visible: sheet.model && sheet.model.fromNetwork
                    glyph: "\u2302"
                    text: T.t("Add from Home Network", "Ağdan Altyazı Ekle")
                    onClicked: sheet.done("network")
                }
                SheetRow {
                    objectName: "subtitleFromOnline"
                    width: parent.width
                    visible: sheet.model && sheet.model.fromOnline
                    glyph: "\u2197"
                    text: T.t("Search the internet", "İnternette ara")
                    onClicked: sheet.done("online")
                }
                Rectangle { width: parent.width; height: 1; color: Theme.c.divider }
                ItemDelegate {
                    objectName: "subtitleEncoding"
                    focusPolicy: Qt.StrongFocus
                    width: parent.width
                    horizontalPadding: 20
                    contentItem: Column {
                        Label { text: T.t("Character Encoding", "Karakter Kodlaması"); color: Theme.c.text }
                        Label {
                            text: sheet.model ? sheet.model.encodingLabel : ""
                            color: Theme.c.textSecondary
                            font.pixelSize: 12
                        }
                    }
                    onClicked: PlayerSheets.pickSubtitleEncoding(sheet, sheet.model.encodingId, function (id) {
                        if (id !== undefined && sheet.model)
                            sheet.model.chooseEncoding(id)
                    })
                }
                DelayStepper {
                    width: parent.width
                    label: T.t("Delay", "Gecikme")
                    value: sheet.model ? sheet.model.delayValue : ""
                    keyPrefix: "subtitleDelay"
                    tooltipOf: function (step) { return sheet.model ? sheet.model.delayTooltip(step) : "" }
                    onStep: amount => sheet.model.stepDelay(amount)
                }
                RowLayout {
                    width: parent.width
                    spacing: 4
                    Label {
                        Layout.fillWidth: true
                        Layout.leftMargin: 20
                        text: T.t("Size", "Boyut")
                        color: Theme.c.text
                    }
                    ToolButton {
                        objectName: "subtitleSmaller"
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 48
                        padding: 0
                        text: "A\u2212"
                        enabled: sheet.model && sheet.model.canShrink
                        ToolTip.visible: hovered
                        ToolTip.text: T.t("Smaller subtitles", "Altyazıyı küçült")
                        onClicked: sheet.model.stepScale(-0.1)
                    }
                    Label {
                        objectName: "subtitleScaleValue"
                        Layout.preferredWidth: 64
                        horizontalAlignment: Text.AlignHCenter
                        text: sheet.model ? sheet.model.scaleValue : ""
                        color: Theme.c.text
                    }
                    ToolButton {
                        objectName: "subtitleLarger"
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 48
                        padding: 0
                        text: "A+"
                        enabled: sheet.model && sheet.model.canGrow
                        ToolTip.visible: hovered
                        ToolTip.text: T.t("Larger subtitles", "Altyazıyı büyüt")
                        onClicked: sheet.model.stepScale(0.1)
                    }
                    Item { Layout.preferredWidth: 12 }
                }
                SheetRow {
                    objectName: "subtitleStyle"
                    width: parent.width
                    glyph: "\u270E"
                    text: T.t("Subtitle Style", "Altyazı Stili")
                    onClicked: sheet.model.openStyle(sheet)
                }
            }
        }
    }
}
