import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Sheets

// Whether to resume a video or play it from the start.
Item {
    id: sheet
    objectName: "resumeSheet"
    property string title: ""
    property real positionMs: 0
    signal done(var value)
    implicitWidth: 400
    implicitHeight: hint.implicitHeight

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
                    width: parent.width
                    leftPadding: 20
                    rightPadding: 48
                    bottomPadding: 8
                    text: sheet.title
                    font.pixelSize: 16
                    font.weight: 600
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                SheetRow {
                    objectName: "resumeAt"
                    width: parent.width
                    glyph: "\u25B6"
                    accentGlyph: true
                    text: T.t("Resume (", "Devam et (") + AppSheets.formatDuration(sheet.positionMs) + ")"
                    onClicked: sheet.done(sheet.positionMs)
                }
                SheetRow {
                    objectName: "resumeFromStart"
                    width: parent.width
                    glyph: "\u21BA"
                    text: T.t("Play from start", "Baştan oynat")
                    onClicked: sheet.done(0)
                }
            }
        }
    }
}
