import QtQuick
import Vexo

// The movie page's download button over the page (`page`, a TvMoviePage): its download's state
// as icon and label, a progress ring while it runs, busy while a start runs. Nothing shows
// without a downloads adapter.
TvButton {
    id: button
    objectName: "tvDownload"
    property QtObject page: null
    readonly property string state_: page ? page.downloadState : "none"
    readonly property real progress: page ? page.downloadProgress : 0

    visible: page !== null && page.downloadShown
    icon: ({ none: "\u2B07", queued: "\u25F7", running: "\u21E9", paused: "\u2016", done: "\u2714" })[state_] || "\u2B07"
    text: page ? page.downloadText : ""
    busy: page ? page.downloadBusy : false
    trailing: state_ === "running" ? ring : null
    onSelect: page.download()

    Component {
        id: ring
        ProgressRing {
            objectName: "tvDownloadRing"
            width: TvScale.px(20)
            height: TvScale.px(20)
            stroke: 2.5
            value: button.progress
            color: button.colors.foreground
        }
    }
}
