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

    // Made only while running; a progress report repaints the ring natively.
    Loader {
        anchors.fill: parent
        active: mark.state_ === "running"
        sourceComponent: TvProgressRing {
            id: ring
            objectName: "tvDownloadMarkRing"
            stroke: 2.5
            color: Theme.c.accent
            value: mark.progress
            Accessible.role: Accessible.ProgressBar
            // A spin that stopped leaves the arc starting at the top again.
            onIndeterminateChanged: if (!indeterminate) rotation = 0
            RotationAnimator on rotation {
                running: ring.indeterminate && mark.visible
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
            }
        }
    }
    Text {
        objectName: "tvDownloadMarkIcon"
        visible: mark.state_ !== "running"
        anchors.centerIn: parent
        text: mark.state_ === "queued" ? "\u25F7"
            : mark.state_ === "paused" ? "\u2016"
            : mark.state_ === "done" ? "\u2714"
            : mark.state_ === "failed" ? "\u2298" : ""
        color: mark.state_ === "failed" ? Theme.c.danger
             : (mark.state_ === "done" ? Theme.c.text : Theme.c.textSecondary)
        font.pixelSize: TvScale.px(20)
        Accessible.ignored: true
    }
}
