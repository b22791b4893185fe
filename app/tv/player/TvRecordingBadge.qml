import QtQuick
import Vexo

// The recording badge over a TV video: one pill for what runs (rolling recording, time shift, a
// recording) and, in the full form, a second pill under it while a replay is behind live; both
// right-aligned. The compact form (the small window) uses the smaller caption.
Column {
    id: badge
    property QtObject video: null
    property bool compact: false
    readonly property alias model: model
    spacing: TvScale.px(6)
    visible: model.mark !== ""

    TvRecordingBadgeModel {
        id: model
        video: badge.video
        compact: badge.compact
    }

    component Pill: Rectangle {
        id: pill
        property string glyph: ""
        property color glyphColor: Theme.c.onScrim
        property string label: ""
        property bool busy: false
        readonly property real pad: TvScale.px(badge.compact ? 6 : 10)
        anchors.right: parent.right
        width: row.implicitWidth + 2 * pad
        height: row.implicitHeight + TvScale.px(badge.compact ? 4 : 8)
        radius: height / 2
        color: Theme.c.scrim
        Accessible.role: Accessible.StaticText
        Accessible.name: label
        Row {
            id: row
            x: pill.pad
            anchors.verticalCenter: parent.verticalCenter
            spacing: TvScale.px(badge.compact ? 4 : 8)
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: TvScale.px(badge.compact ? 12 : 18)
                height: width
                Text {
                    anchors.centerIn: parent
                    visible: !pill.busy
                    text: pill.glyph
                    color: pill.glyphColor
                    font.pixelSize: parent.height
                    Accessible.ignored: true
                }
                TvBusyRing {
                    anchors.fill: parent
                    visible: pill.busy
                    color: Theme.c.onScrim
                }
            }
            // Every character in a cell as wide as a digit, so a running time does not jitter.
            Row {
                anchors.verticalCenter: parent.verticalCenter
                Repeater {
                    model: pill.label.length
                    Text {
                        required property int index
                        readonly property string ch: pill.label.charAt(index)
                        width: /[0-9]/.test(ch) ? digit.advanceWidth : implicitWidth
                        horizontalAlignment: Text.AlignHCenter
                        text: ch
                        color: Theme.c.onScrim
                        font: digit.font
                    }
                }
            }
        }
    }

    TextMetrics {
        id: digit
        text: "0"
        font.pixelSize: TvScale.px(TvMetrics.style(badge.compact ? "tvCaption" : "tvLabel").size)
        font.weight: Font.DemiBold
    }

    Pill {
        objectName: model.mark === "buffer" ? "tvBufferBadge" : model.mark === "shift" ? "tvShiftBadge"
                                                                                      : "tvRecordingBadge"
        glyph: model.mark === "record" ? "\u25CF" : model.mark === "shift" ? "\u27F3" : "\u27F2"
        glyphColor: model.mark === "record" ? Theme.c.danger : Theme.c.onScrim
        busy: model.saving
        label: model.text
    }
    Pill {
        objectName: "tvReplayBadge"
        visible: !badge.compact && model.replayText !== ""
        glyph: "\u27F3"
        label: model.replayText
    }
}
