import QtQuick
import QtQuick.Controls
import Vexo

// The audio and subtitle match filter of a section: 0 all, 1 matching only, 2 matching and
// unknown. A press only tells the owner, which picks and stores the next value.
Button {
    id: control
    objectName: "matchFilterButton"
    property int value: 0
    readonly property bool active: value === 1 || value === 2
    readonly property string label: value === 1 ? T.t("Matching", "Uyanlar")
                                  : value === 2 ? T.t("Match + Unknown", "Uyan + Bilinmeyen")
                                  : T.t("All", "Tümü")
    readonly property string glyph: value === 1 ? "verified" : value === 2 ? "verified_outline" : "filter_off"
    implicitHeight: 48
    implicitWidth: Math.max(48, 20 + 6 + labelMetrics.advanceWidth + 20)
    TextMetrics {
        id: labelMetrics
        font.pixelSize: 14
        font.weight: Font.DemiBold
        text: control.label
    }
    leftPadding: 10
    rightPadding: 10
    focusPolicy: Qt.StrongFocus
    Accessible.name: label
    ToolTip.visible: hovered
    ToolTip.text: T.t("Audio & subtitle match filter", "Ses ve altyazı uygunluk filtresi")
    ToolTip.delay: 500

    contentItem: Row {
        id: row
        spacing: 6
        ShellGlyph {
            anchors.verticalCenter: parent.verticalCenter
            name: control.glyph
            size: 20
            color: Theme.c.text
        }
        Label {
            objectName: "matchFilterLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(labelMetrics.advanceWidth + 1, control.availableWidth - 26))
            text: control.label
            color: Theme.c.text
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    background: Rectangle {
        radius: 12
        color: control.active ? Theme.c.selectedFill
             : control.down || control.hovered ? Theme.c.surfaceHigh : "transparent"
        border.width: control.visualFocus ? 3 : control.active ? 1.5 : 0
        border.color: control.visualFocus ? Theme.c.focus : Theme.c.accent
    }
}
