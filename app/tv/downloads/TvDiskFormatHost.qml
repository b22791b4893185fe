import QtQuick
import Vexo

// Around the TV's routes: the disk-format advice (an offer on the first route, a pending
// result on any). It draws nothing of its own; `navigator` and `routes` are the TV root's.
FocusScope {
    id: host
    objectName: "tvDiskFormatHost"
    default property alias content: holder.data
    property var navigator: null
    property var routes: null
    readonly property alias model: disks
    anchors.fill: parent

    TvDiskFormatHostModel {
        id: disks
        objectName: "tvDiskFormatHostModel"
        view: host
        navigator: host.navigator
        routes: host.routes
    }

    FocusScope {
        id: holder
        anchors.fill: parent
        focus: true
    }
}
