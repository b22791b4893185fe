import QtQuick
import Vexo

// Over every TV page: the new-device dialog on the first route, once per alert. It draws
// nothing of its own; `navigator` and `routes` are the TV root's.
FocusScope {
    id: host
    objectName: "tvDeviceAlertHost"
    default property alias content: holder.data
    property var navigator: null
    property var routes: null
    readonly property alias model: alerts
    anchors.fill: parent

    TvDeviceAlertHostModel {
        id: alerts
        objectName: "tvDeviceAlertHostModel"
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
