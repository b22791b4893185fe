import QtQuick
import Vexo
import Vexo.Nav

// The focus engine's test scene: a grid, a vertical list, a horizontal row and a group, one part
// shown at a time, on the first page of a navigator under the TV key map.
TvKeyMap {
    id: scene
    width: 1280
    height: 800
    focus: true
    property string part: "grid"
    property int activated: 0
    property string lastActivated: ""
    property bool refuse: false
    readonly property var navigator: host.navigator
    // Set by the navigator inside the first page.
    property var innerNavigator: null

    component Tile: Rectangle {
        width: 100
        height: 60
        color: activeFocus ? "white" : "gray"
        TvFocus.focusable: true
        TvFocus.onActivated: {
            scene.activated++
            scene.lastActivated = objectName
        }
    }

    property Component secondPage: Component {
        Item {
            objectName: "page2"
            property bool canPop: !scene.refuse
            Tile { objectName: "p2a"; x: 20; y: 20 }
            Tile { objectName: "p2b"; x: 140; y: 20 }
        }
    }
    property Component innerSecondPage: Component {
        Item {
            objectName: "inner2"
            Tile { objectName: "n1"; x: 20; y: 20 }
        }
    }

    NavigatorHost {
        id: host
        objectName: "host"
        anchors.fill: parent
        initialPage: Component {
            Item {
                objectName: "page1"

                Item {
                    anchors.fill: parent
                    visible: scene.part === "grid"
                    Repeater {
                        model: 9
                        Tile { objectName: "g" + index; x: 20 + (index % 3) * 120; y: 20 + Math.floor(index / 3) * 80 }
                    }
                    // Right of the grid, each kept out of the traversal another way.
                    Tile { objectName: "hidden"; visible: false; x: 400; y: 20 }
                    Tile { objectName: "disabled"; enabled: false; x: 400; y: 100 }
                    Tile { objectName: "untraversed"; TvFocus.enabled: false; x: 520; y: 100 }
                    Item {
                        x: 400; y: 180; width: 200; height: 100
                        TvFocus.offstage: true
                        Tile { objectName: "offstage" }
                    }
                }

                ListView {
                    visible: scene.part === "list"
                    x: 20; y: 20; width: 300; height: 760
                    keyNavigationEnabled: false
                    cacheBuffer: 4000
                    spacing: 4
                    model: 25
                    delegate: Tile { objectName: "v" + index; width: 300; height: 24 }
                }

                ListView {
                    visible: scene.part === "row"
                    x: 20; y: 300; width: 1200; height: 60
                    orientation: ListView.Horizontal
                    keyNavigationEnabled: false
                    spacing: 20
                    model: 6
                    delegate: Tile { objectName: "h" + index }
                }

                Item {
                    anchors.fill: parent
                    visible: scene.part === "group"
                    Item {
                        x: 20; y: 20; width: 900; height: 60
                        TvFocus.group: true
                        Tile { objectName: "a0"; x: 0 }
                        Tile { objectName: "a1"; x: 700 }
                    }
                    // Nearer to a0 than a1 is, but outside the group.
                    Tile { objectName: "o"; x: 300; y: 20 }
                    Tile { objectName: "b"; x: 20; y: 200 }
                }

                NavigatorHost {
                    id: inner
                    visible: scene.part === "nested"
                    x: 0; y: 0; width: 600; height: 400
                    Component.onCompleted: scene.innerNavigator = inner.navigator
                    initialPage: Component {
                        Item {
                            objectName: "inner1"
                            Tile { objectName: "n0"; x: 20; y: 20 }
                        }
                    }
                }
            }
        }
    }
}
