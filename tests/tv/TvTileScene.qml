import QtQuick
import Vexo

// The focus frame's test scene: a tile with a long-press action, a plain one, one inside a
// surface, and a list whose row takes the focus as it opens.
TvKeyMap {
    id: scene
    width: 1280
    height: 800
    focus: true
    property int selects: 0
    property int longPresses: 0
    property int plainSelects: 0
    property int menuPassed: 0
    property bool showList: false
    readonly property var listView: listLoader.item

    // What lies below the page: the frame's backing is the page colour, never this.
    Rectangle { anchors.fill: parent; color: "#808080" }

    Item {
        anchors.fill: parent
        // Sees what the tiles pass on.
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Menu) {
                scene.menuPassed++
                event.accepted = true
            }
        }

        TvFocusable {
            objectName: "long"
            x: 40; y: 40; width: 160; height: 90
            radius: 10
            focusScale: 1
            longPressable: true
            onSelect: scene.selects++
            onLongPress: scene.longPresses++
            Rectangle { anchors.fill: parent; radius: 10; color: "#202020" }
        }
        TvFocusable {
            objectName: "plain"
            x: 240; y: 40; width: 160; height: 90
            radius: 10
            focusScale: 1
            onSelect: scene.plainSelects++
            Rectangle { anchors.fill: parent; radius: 10; color: "#202020" }
        }
        Rectangle {
            objectName: "card"
            x: 40; y: 200; width: 400; height: 200
            color: "#2a5caa"
            TvSurface.color: color
            TvFocusable {
                objectName: "inCard"
                x: 40; y: 40; width: 160; height: 90
                radius: 10
                focusScale: 1
                Rectangle { anchors.fill: parent; radius: 10; color: "#202020" }
            }
        }
        Loader {
            id: listLoader
            active: scene.showList
            x: 600; y: 40; width: 300; height: 400
            sourceComponent: ListView {
                objectName: "list"
                keyNavigationEnabled: false
                cacheBuffer: 10000
                model: 40
                delegate: TvFocusable {
                    objectName: "row" + index
                    width: 300; height: 60
                    radius: 8
                    focusScale: 1.02
                    autofocus: index === 25
                    Rectangle { anchors.fill: parent; color: "#303030" }
                }
            }
        }
    }
}
