import QtQuick
import Vexo
import Vexo.Nav

// The small-window layer's test scene under the TV key map: a navigator whose first page holds a
// 3 × 3 grid of tiles, or a tall scrollable with one tile, or a row that scrolls sideways; a
// dialog route with one tile.
TvKeyMap {
    id: scene
    width: 1280
    height: 720
    focus: true
    property string part: "grid"
    readonly property var navigator: host.navigator
    // Set by the first page.
    property Item flick: null
    property Item row: null

    component Tile: Rectangle {
        width: 100
        height: 60
        color: activeFocus ? "white" : "gray"
        TvFocus.focusable: true
    }

    property Component dialog: Component {
        FocusScope {
            objectName: "sceneDialog"
            width: 300
            height: 200
            Tile { objectName: "d0"; x: 100; y: 70 }
        }
    }

    TvMiniPlayerLayer {
        id: layer
        objectName: "sceneLayer"
        focus: true
        navigator: host.navigator
        NavigatorHost {
            id: host
            anchors.fill: parent
            focus: true
            initialPage: Component {
                FocusScope {
                    objectName: "page1"
                    Item {
                        anchors.fill: parent
                        visible: scene.part === "grid"
                        Repeater {
                            model: 9
                            Tile {
                                objectName: "g" + index
                                x: 300 + (index % 3) * 140
                                y: 100 + Math.floor(index / 3) * 100
                            }
                        }
                    }
                    Flickable {
                        id: flick
                        visible: scene.part === "scroll"
                        x: 100; y: 100; width: 300; height: 200
                        contentHeight: 1000
                        flickableDirection: Flickable.VerticalFlick
                        Component.onCompleted: scene.flick = flick
                        Tile { objectName: "s0"; x: 20; y: 20 }
                    }
                    ListView {
                        id: row
                        visible: scene.part === "row"
                        x: 100; y: 400; width: 300; height: 80
                        orientation: ListView.Horizontal
                        keyNavigationEnabled: false
                        Component.onCompleted: scene.row = row
                        model: 12
                        delegate: Tile { objectName: "r" + index; width: 90 }
                    }
                }
            }
        }
    }
}
