import QtQuick
import Vexo
import QtQuick.Controls

// The thin line shown while the catalog refreshes; no space otherwise.
Item {
    id: root
    objectName: "refreshStrip"
    property bool active: false
    property color accent: Theme.c.accent
    implicitHeight: active ? 2 : 0
    visible: active
    clip: true

    Rectangle {
        id: bar
        height: 2
        width: root.width * 0.3
        color: root.accent
        NumberAnimation on x {
            running: root.active
            from: -bar.width
            to: root.width
            duration: 1200
            loops: Animation.Infinite
        }
    }
}
