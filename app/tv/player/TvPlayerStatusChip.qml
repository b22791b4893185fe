import QtQuick
import Vexo

// A short note of the TV player in the top-right corner: the reconnect count, the recording,
// subtitle and picture-shape notes. With `busy` a small turning ring comes first.
Rectangle {
    id: chip
    property string text: ""
    property bool busy: false
    visible: text !== ""
    width: Math.min(row.implicitWidth, TvScale.px(900) - 2 * TvScale.px(16)) + 2 * TvScale.px(16)
    height: row.implicitHeight + 2 * TvScale.px(10)
    radius: TvScale.px(20)
    color: Theme.c.surface
    // An alert, so screen readers read each new text.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Row {
        id: row
        x: TvScale.px(16)
        anchors.verticalCenter: parent.verticalCenter
        spacing: TvScale.px(10)
        TvBusyRing {
            visible: chip.busy
            anchors.verticalCenter: parent.verticalCenter
            width: TvScale.px(18)
            height: TvScale.px(18)
        }
        TvText {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, TvScale.px(900) - 2 * TvScale.px(16)
                            - (chip.busy ? TvScale.px(28) : 0))
            tvStyle: "tvCaption"
            color: Theme.c.text
            wrapMode: Text.WordWrap
            maximumLineCount: 4
            elide: Text.ElideRight
            text: chip.text
        }
    }
}
