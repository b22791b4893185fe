import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.PlayerScreen

// The spinner over the video: only after buffering lasted the delay, or at once when forced.
// Centred, letting every pointer through.
Item {
    id: indicator
    objectName: "bufferingIndicator"
    property alias player: state.player
    property alias force: state.force
    property real size: 44
    readonly property bool showing: state.active
    anchors.fill: parent
    enabled: false

    BufferingIndicatorModel {
        id: state
        delay: 400
    }

    Rectangle {
        objectName: "bufferingSpinner"
        anchors.centerIn: parent
        visible: state.active
        width: indicator.size + 20
        height: width
        radius: width / 2
        color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.5)
        Accessible.role: Accessible.Animation
        Accessible.name: T.t("Loading…", "Yükleniyor…")
        BusyIndicator {
            anchors.centerIn: parent
            width: indicator.size
            height: indicator.size
            running: state.active
        }
    }
}
