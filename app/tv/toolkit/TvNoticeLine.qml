import QtQuick
import Vexo

// The TV notice line: the notice of TvNotices in a pill at the bottom of the window, fading in
// and out. It is the notice host of its window while it exists; it never takes the focus.
Item {
    id: line
    objectName: "tvNoticeLine"
    readonly property bool shown: TvNotices.shown
    readonly property string text: TvNotices.text

    Component.onCompleted: TvNotices.attachHost(line)
    Component.onDestruction: TvNotices.detachHost(line)

    Rectangle {
        id: pill
        objectName: "tvNotice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: TvScale.px(48)
        width: Math.min(label.implicitWidth + 2 * TvScale.px(28), line.width - 2 * TvScale.px(64))
        height: label.implicitHeight + 2 * TvScale.px(16)
        radius: TvScale.px(14)
        color: Theme.c.surfaceHigher
        border.width: 1
        border.color: Theme.c.outline
        opacity: line.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
        Accessible.role: Accessible.AlertMessage
        Accessible.name: line.text

        TvText {
            id: label
            objectName: "tvNoticeText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, line.width - 2 * TvScale.px(64) - 2 * TvScale.px(28))
            tvStyle: "tvBody"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: line.text
        }
    }
}
