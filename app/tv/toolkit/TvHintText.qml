import QtQuick
import Vexo

// A TV text whose arrow characters ("◄ ► ▲ ▼", "◀ ▶") are drawn as arrow icons; without any it
// is a plain text.
Item {
    id: hint
    property string text: ""
    property string tvStyle: "tvBody"
    // 0: the style's weight.
    property int weight: 0
    property color color: styleInfo.secondary ? Theme.c.textSecondary : Theme.c.text
    property int maxLines: 0
    property int elide: Text.ElideRight
    property int horizontalAlignment: Text.AlignLeft
    readonly property var styleInfo: TvMetrics.style(tvStyle)
    readonly property real fontSize: TvScale.px(styleInfo.size > 0 ? styleInfo.size : 14)
    readonly property bool arrows: TvHints.hasArrow(text)

    implicitWidth: arrows ? spans.implicitWidth : plain.implicitWidth
    implicitHeight: arrows ? spans.implicitHeight : plain.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    TvText {
        id: plain
        visible: !hint.arrows
        width: hint.width > 0 ? hint.width : implicitWidth
        text: hint.arrows ? "" : hint.text
        tvStyle: hint.tvStyle
        color: hint.color
        font.weight: hint.weight > 0 ? hint.weight : (styleInfo.weight > 0 ? styleInfo.weight : Font.Normal)
        maximumLineCount: hint.maxLines > 0 ? hint.maxLines : 1000000
        wrapMode: hint.maxLines === 1 ? Text.NoWrap : Text.Wrap
        elide: hint.elide
        horizontalAlignment: hint.horizontalAlignment
        Accessible.ignored: true
    }

    Row {
        id: spans
        objectName: "tvHintSpans"
        visible: hint.arrows
        x: hint.horizontalAlignment === Text.AlignHCenter ? (hint.width - implicitWidth) / 2
           : hint.horizontalAlignment === Text.AlignRight ? hint.width - implicitWidth : 0
        Repeater {
            model: hint.arrows ? TvHints.spans(hint.text) : []
            Item {
                objectName: modelData.arrow !== "" ? "tvHintArrow" : "tvHintRun"
                implicitWidth: modelData.arrow !== "" ? arrowGlyph.implicitWidth : run.implicitWidth
                implicitHeight: run.implicitHeight
                width: implicitWidth
                height: implicitHeight
                TvArrowGlyph {
                    id: arrowGlyph
                    visible: modelData.arrow !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    arrow: modelData.arrow !== "" ? modelData.arrow : "right"
                    fontSize: hint.fontSize
                    color: hint.color
                }
                TvText {
                    id: run
                    visible: modelData.arrow === ""
                    text: modelData.arrow === "" ? modelData.text : " "
                    tvStyle: hint.tvStyle
                    color: hint.color
                    font.weight: hint.weight > 0 ? hint.weight : (hint.styleInfo.weight > 0 ? hint.styleInfo.weight : Font.Normal)
                    Accessible.ignored: true
                }
            }
        }
    }
}
