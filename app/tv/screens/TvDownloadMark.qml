import QtQuick
import Vexo

// The 22 px mark of a download's state: "queued", "running" (a ring at its progress), "paused",
// "done", "failed"; nothing for "none" or "". `label` is what a screen reader says.
Item {
    id: mark
    objectName: "tvDownloadMark"
    property string state_: ""
    property real progress: 0
    property string label: ""
    readonly property bool shown: state_ !== "" && state_ !== "none"

    visible: shown
    implicitWidth: shown ? TvScale.px(22) : 0
    implicitHeight: TvScale.px(22)
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    ProgressRing {
        objectName: "tvDownloadMarkRing"
        visible: mark.state_ === "running"
        anchors.fill: parent
        stroke: 2.5
        value: mark.progress
    }
    Text {
        objectName: "tvDownloadMarkIcon"
        visible: mark.state_ !== "running"
        anchors.centerIn: parent
        text: ({ queued: "\u25F7", paused: "\u2016", done: "\u2714", failed: "\u2298" })[mark.state_] || ""
        color: mark.state_ === "failed" ? Theme.c.danger
             : (mark.state_ === "done" ? Theme.c.text : Theme.c.textSecondary)
        font.pixelSize: TvScale.px(20)
        Accessible.ignored: true
    }
}
