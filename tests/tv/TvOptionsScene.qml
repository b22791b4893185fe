import QtQuick
import Vexo
import Vexo.Nav

// The options dialog's test scene: a navigator whose page holds a poster that opens a menu on
// a long press, under the TV key map, with the TV notice line.
TvKeyMap {
    id: scene
    width: 1280
    height: 800
    focus: true
    property int longPresses: 0
    property Item poster: null

    Rectangle { anchors.fill: parent; color: Theme.c.bg }

    NavigatorHost {
        id: host
        objectName: "sceneNavigator"
        anchors.fill: parent
        focus: true
        initialPage: Component {
            FocusScope {
                objectName: "posterPage"
                Component.onCompleted: scene.poster = posterTile
                TvFocusable {
                    id: posterTile
                    objectName: "poster"
                    x: 100; y: 100; width: 180; height: 270
                    longPressable: true
                    autofocus: true
                    onLongPress: scene.longPresses++
                    Rectangle { anchors.fill: parent; radius: 10; color: "#3b4a6b" }
                }
            }
        }
    }

    TvNoticeLine { anchors.fill: parent; z: 900 }
}
