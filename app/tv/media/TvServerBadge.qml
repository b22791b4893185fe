import QtQuick
import Vexo

// A small label on a Home Media row: the kind, or how the server is reached.
Rectangle {
    id: badge
    property string text: ""
    implicitWidth: label.implicitWidth + 2 * TvScale.px(10)
    implicitHeight: label.implicitHeight + 2 * TvScale.px(4)
    radius: TvScale.px(8)
    color: Theme.c.surfaceHigh
    border.color: Theme.c.outline
    border.width: 1
    TvText {
        id: label
        anchors.centerIn: parent
        tvStyle: "tvCaption"
        text: badge.text
    }
}
