import QtQuick
import Vexo

// The one way a screen turns a catalogue item into a tile: a channel card for a live channel, a
// poster card for anything else. The screen rebuilds it; it does not follow the stores itself.
Item {
    id: root
    // A CardItem from the screen's model.
    property var item: null
    // Logical px the picture is decoded at.
    property real decodeWidth: width
    property var progress: undefined
    property bool selected: false
    property bool focusRing: false
    // False in a grid or row that is one Tab stop itself and moves its current tile by arrows.
    property bool tabStop: true
    property string subtitle: ""
    property real textScale: 1
    readonly property var info: Cards.info(item, subtitle)
    readonly property Item card: loader.item
    signal tapped()
    signal longPressed()

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: !root.info.valid ? null : root.info.channel ? channel : poster
    }
    Component {
        id: poster
        PosterCard {
            info: root.info
            decodeWidth: root.decodeWidth
            progress: root.progress
            selected: root.selected
            focusRing: root.focusRing
            activeFocusOnTab: root.tabStop
            subtitle: root.subtitle
            onTapped: root.tapped()
            onLongPressed: root.longPressed()
        }
    }
    Component {
        id: channel
        ChannelCard {
            info: root.info
            decodeWidth: root.decodeWidth
            selected: root.selected
            focusRing: root.focusRing
            activeFocusOnTab: root.tabStop
            textScale: root.textScale
            onTapped: root.tapped()
            onLongPressed: root.longPressed()
        }
    }
}
