import QtQuick
import Vexo

// The control kit's test scene: buttons in their states, text fields, pictures, banners, key
// hint lines, hint texts and a focus column.
TvKeyMap {
    id: scene
    width: 1280
    height: 800
    focus: true
    property int selects: 0
    property int submits: 0
    property string imageUrl: ""
    property real bannerWidth: 639
    property var hints: [{ key: "OK", label: "Select" }]
    property Item rightTarget: null
    readonly property var primaryColors: primary.colors

    Rectangle { anchors.fill: parent; color: Theme.c.bg }

    Row {
        x: 40; y: 40
        spacing: 30
        TvButton { id: busy; objectName: "busy"; text: "Saving"; icon: "\u2713"; busy: true; onSelect: scene.selects++ }
        TvButton { objectName: "idle"; text: "Saving"; icon: "\u2713"; onSelect: scene.selects++ }
        TvButton { id: primary; objectName: "primary"; text: "Connect"; primary: true; onSelect: scene.selects++ }
        TvButton { objectName: "disabled"; text: "Delete"; disabled: true; onSelect: scene.selects++ }
    }

    Column {
        x: 40; y: 140
        spacing: 20
        TvTextField { id: field; objectName: "field"; label: "Server"; hint: "http://"; fieldWidth: 400; onSubmitted: scene.submits++ }
        TvTextField { objectName: "secret"; label: "Password"; obscure: true; text: "secret"; fieldWidth: 400 }
        TvTextField { objectName: "wrong"; label: "Server"; error: "Required"; fieldWidth: 400 }
    }

    TvImage { objectName: "image"; x: 600; y: 140; width: 120; height: 180; url: scene.imageUrl }

    TvBanner {
        objectName: "banner"
        x: 40; y: 520; width: scene.bannerWidth
        title: "The guide is out of date"
        text: "Refresh it to see what is on now."
        actions: [
            TvButton { objectName: "bannerAction"; text: "Refresh" }
        ]
    }

    TvKeyHintBar { objectName: "hintBar"; x: 760; y: 140; hints: scene.hints }
    TvHintText { objectName: "arrowHint"; x: 760; y: 200; text: "\u25BA Select"; tvStyle: "tvCaption" }

    Row {
        x: 760; y: 300
        spacing: 40
        TvColumn {
            objectName: "column"
            rightTarget: () => scene.rightTarget
            width: 100; height: 200
            TvFocusable { objectName: "menu"; width: 100; height: 60; Rectangle { anchors.fill: parent; color: "#444" } }
        }
        TvFocusable { objectName: "near"; width: 100; height: 60; Rectangle { anchors.fill: parent; color: "#444" } }
        TvFocusable { objectName: "far"; y: 140; width: 100; height: 60; Rectangle { anchors.fill: parent; color: "#444" } }
    }
}
