import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Sheets

// "Playback options" of the player views: speed, picture aspect and sleep timer chips (a tap
// takes effect at once, the sheet stays), then the lock, portrait and stream info rows, which
// close the sheet with "lock", "portrait" or "info".
Item {
    id: sheet
    objectName: "playerOptionsSheet"
    // A PlayerOptionsSheetModel.
    property var model: null
    signal done(var value)
    implicitWidth: 520
    implicitHeight: Math.min(hint.implicitHeight, (Window.window ? Window.window.height : 800) * 0.85)

    component SectionHeader: Row {
        property string glyph: ""
        property string title: ""
        leftPadding: 20
        topPadding: 12
        bottomPadding: 8
        spacing: 8
        Label {
            width: 20
            height: 20
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: parent.glyph
            color: Theme.c.textSecondary
            font.pixelSize: 20
            Accessible.ignored: true
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.title
            color: Theme.c.text
            font.pixelSize: 14
            font.weight: 600
        }
    }

    component Chips: Flow {
        id: flow
        property var chips: []
        leftPadding: 20
        rightPadding: 20
        spacing: 8
        Repeater {
            model: flow.chips
            delegate: Chip {
                required property var modelData
                objectName: modelData.key
                checkMark: false
                checkable: false
                checked: modelData.selected
                text: modelData.label
                onClicked: sheet.model.pick(modelData.key)
            }
        }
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
                    objectName: "playerOptionsTitle"
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 48
                    bottomPadding: 4
                    text: sheet.model ? sheet.model.title : ""
                    color: Theme.c.text
                    font.pixelSize: 16
                    font.weight: 600
                }
                SectionHeader {
                    visible: sheet.model ? sheet.model.hasSpeed : false
                    glyph: "\u00BB"
                    title: T.t("Playback speed", "Oynatma hızı")
                }
                Chips {
                    visible: sheet.model ? sheet.model.hasSpeed : false
                    width: parent.width
                    chips: sheet.model ? sheet.model.speedChips : []
                }
                SectionHeader {
                    glyph: "\u25AD"
                    title: T.t("Aspect ratio", "Görüntü oranı")
                }
                Chips {
                    width: parent.width
                    chips: sheet.model ? sheet.model.aspectChips : []
                }
                Label {
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 20
                    topPadding: 6
                    text: T.t("Fill cuts the edges; Stretch to screen puts the whole picture over the whole screen (it may look stretched).",
                              "Doldur kenarları keser; Ekrana uzat görüntünün tamamını ekranın tamamına oturtur (gerilebilir).")
                    color: Theme.c.textSecondary
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
                SectionHeader {
                    glyph: "\u263E"
                    title: T.t("Sleep timer", "Uyku zamanlayıcısı")
                }
                Chips {
                    width: parent.width
                    chips: sheet.model ? sheet.model.sleepChips : []
                }
                Label {
                    objectName: "sleepNote"
                    visible: text !== ""
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 20
                    topPadding: 6
                    text: sheet.model ? sheet.model.sleepNote : ""
                    color: Theme.c.accentText
                    font.pixelSize: 12
                }
                Item { width: 1; height: 12 }
                Rectangle { width: parent.width; height: 1; color: Theme.c.divider }
                SheetRow {
                    objectName: "optLock"
                    visible: sheet.model ? sheet.model.hasLock : false
                    width: parent.width
                    glyph: "\u25A3"
                    text: T.t("Lock screen", "Ekranı kilitle")
                    onClicked: sheet.done("lock")
                }
                ItemDelegate {
                    id: portraitRow
                    focusPolicy: Qt.StrongFocus
                    objectName: "optPortrait"
                    visible: sheet.model ? sheet.model.hasPortrait : false
                    width: parent.width
                    horizontalPadding: 20
                    onClicked: sheet.done("portrait")
                    contentItem: Item {
                        implicitHeight: portraitText.implicitHeight
                        Column {
                            id: portraitText
                            anchors.left: parent.left
                            anchors.right: portraitSwitch.left
                            anchors.verticalCenter: parent.verticalCenter
                            Label { text: T.t("Portrait screen", "Dikey ekran"); color: Theme.c.text }
                            Label {
                                width: parent.width
                                text: T.t("For videos shot upright (phone clips, shorts)",
                                          "Dikey çekilmiş videolar için (telefon videoları, kısa videolar)")
                                color: Theme.c.textSecondary
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                        }
                        Switch {
                            id: portraitSwitch
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            checked: sheet.model ? sheet.model.portrait : false
                            onToggled: sheet.done("portrait")
                        }
                    }
                }
                SheetRow {
                    objectName: "optInfo"
                    width: parent.width
                    glyph: "\u2139"
                    text: T.t("Stream info", "Yayın bilgisi")
                    onClicked: sheet.done("info")
                }
            }
        }
    }
}
