import QtQuick
import Vexo

// The stream-info panel's content (`panel`, a TvStreamInfoPanel): one card of the stream's
// details, read again every second; OK on it closes the panel.
Column {
    id: info
    property QtObject panel: null
    spacing: TvScale.px(14)

    TvText {
        objectName: "tvInfoTitle"
        tvStyle: "tvTitleSm"
        text: T.t("Stream info", "Yayın bilgisi")
    }
    TvFocusable {
        id: card
        objectName: "tvInfoCard"
        width: info.width
        radius: TvScale.px(10)
        focusScale: 1.04
        autofocus: true
        text: T.t("Stream info", "Yayın bilgisi")
        onSelect: info.panel.cancel()
        Rectangle {
            implicitHeight: lines.implicitHeight + 2 * TvScale.px(14)
            anchors.fill: parent
            radius: TvScale.px(10)
            color: Theme.c.surfaceHigh
            border.width: card.focused ? TvScale.px(2) : 0
            border.color: Theme.c.accent
            Column {
                id: lines
                x: TvScale.px(14)
                y: TvScale.px(14)
                width: parent.width - 2 * TvScale.px(14)
                TvText {
                    objectName: "tvInfoStatus"
                    visible: text !== ""
                    tvStyle: "tvLabel"
                    color: Theme.c.textSecondary
                    text: info.panel ? info.panel.status : ""
                }
                Repeater {
                    model: info.panel ? info.panel.rows : []
                    Row {
                        required property var modelData
                        topPadding: TvScale.px(5)
                        bottomPadding: TvScale.px(5)
                        Text {
                            width: TvScale.px(170)
                            font.pixelSize: TvScale.px(16)
                            color: Theme.c.textSecondary
                            text: parent.modelData.label
                            elide: Text.ElideRight
                        }
                        Text {
                            width: lines.width - TvScale.px(170)
                            font.pixelSize: TvScale.px(18)
                            color: Theme.c.text
                            wrapMode: Text.WordWrap
                            text: parent.modelData.value
                        }
                    }
                }
            }
        }
    }
}
