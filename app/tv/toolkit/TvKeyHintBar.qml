import QtQuick
import Vexo

// One line of key hints ([{key, label}]): the key in bold (arrow keys as arrow icons), a space
// and what it does, with a thin rule between two hints.
Item {
    id: bar
    property var hints: []
    property string tvStyle: "tvCaption"
    readonly property var styleInfo: TvMetrics.style(tvStyle)
    property color color: styleInfo.secondary ? Theme.c.textSecondary : Theme.c.text
    property int horizontalAlignment: Text.AlignLeft
    // The font size, the unit of the rules.
    readonly property real unit: TvScale.px(styleInfo.size > 0 ? styleInfo.size : 14)

    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: TvHints.label(hints)

    Row {
        id: line
        x: bar.horizontalAlignment === Text.AlignHCenter ? (bar.width - implicitWidth) / 2
           : bar.horizontalAlignment === Text.AlignRight ? bar.width - implicitWidth : 0
        Repeater {
            model: bar.hints
            Row {
                id: one
                readonly property int hintIndex: index
                Repeater {
                    model: one.hintIndex > 0 ? 1 : 0
                    Item {
                        width: rule.width + 1.8 * bar.unit
                        height: keyText.height
                        Rectangle {
                            id: rule
                            objectName: "tvHintRule" + one.hintIndex
                            anchors.centerIn: parent
                            width: TvHints.ruleWidth(bar.unit)
                            height: 1.1 * bar.unit
                            color: Qt.rgba(bar.color.r, bar.color.g, bar.color.b, bar.color.a * 0.55)
                        }
                    }
                }
                TvHintText {
                    id: keyText
                    text: modelData.key
                    tvStyle: bar.tvStyle
                    weight: 800
                    color: bar.color
                    maxLines: 1
                    Accessible.ignored: true
                }
                TvText {
                    text: " " + modelData.label
                    tvStyle: bar.tvStyle
                    color: bar.color
                    anchors.verticalCenter: keyText.verticalCenter
                    Accessible.ignored: true
                }
            }
        }
    }
}
