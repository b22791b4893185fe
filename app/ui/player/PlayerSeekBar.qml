import QtQuick
import QtQuick.Controls
import Vexo

// The seek bar of a title on demand: the position, the slider, the duration. A drag previews
// and holds its target; without a known duration the bar is disabled at 0.
Item {
    id: bar
    objectName: "playerSeekBar"
    // A PlayerSeeking.
    property var seeking: null
    readonly property real duration: seeking ? seeking.duration : 0
    readonly property real shown: seeking ? seeking.displayMs : 0
    implicitHeight: 40

    function clock(ms) {
        var s = Math.max(0, Math.floor(ms / 1000))
        var h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), sec = s % 60
        var mm = (m < 10 ? "0" : "") + m, ss = (sec < 10 ? "0" : "") + sec
        return h > 0 ? h + ":" + mm + ":" + ss : mm + ":" + ss
    }

    Label {
        id: posText
        objectName: "playerPosition"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: bar.clock(bar.shown)
        color: Theme.c.onScrim
        font.pixelSize: 12
        font.family: "monospace"
    }
    Slider {
        id: slider
        objectName: "playerSeekSlider"
        anchors.left: posText.right
        anchors.right: durText.left
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        enabled: bar.duration > 0
        from: 0
        to: bar.duration > 0 ? bar.duration : 1
        value: bar.duration > 0 ? Math.max(0, Math.min(bar.shown, bar.duration)) : 0
        focusPolicy: Qt.NoFocus
        live: true
        Accessible.name: bar.clock(bar.shown)
        onPressedChanged: {
            if (!bar.seeking || bar.duration <= 0)
                return
            if (pressed)
                bar.seeking.scrubStart(value)
            else
                bar.seeking.scrubEnd(value)
        }
        onMoved: if (pressed && bar.seeking && bar.duration > 0) bar.seeking.scrubTo(value)
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.32)
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: Theme.c.accent
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 14
            height: 14
            radius: 7
            visible: slider.enabled
            color: Theme.c.accent
        }
    }
    Label {
        id: durText
        objectName: "playerDuration"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: bar.clock(bar.duration)
        color: Theme.c.onScrim
        font.pixelSize: 12
        font.family: "monospace"
    }
}
