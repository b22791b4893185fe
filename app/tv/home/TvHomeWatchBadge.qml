import QtQuick
import Vexo

// The watch badge of a home tile: a check for a watched item, "3/10" for a partly watched
// series, nothing (no size) otherwise.
Item {
    id: badge
    property bool watched: false
    property string count: ""
    readonly property bool counted: !watched && count !== ""
    visible: watched || counted
    width: watched ? TvScale.px(20) : (counted ? countText.implicitWidth + TvScale.px(10) : 0)
    height: watched ? TvScale.px(20) : (counted ? countText.implicitHeight + TvScale.px(2) : 0)

    Rectangle {
        anchors.fill: parent
        radius: badge.watched ? width / 2 : TvScale.px(4)
        color: badge.watched ? Theme.c.accent : Theme.c.scrim
    }
    TvText {
        visible: badge.watched
        anchors.centerIn: parent
        text: "\u2714"
        font.pixelSize: TvScale.px(12)
        color: Theme.c.onAccent
        Accessible.ignored: true
    }
    TvText {
        id: countText
        visible: badge.counted
        anchors.centerIn: parent
        text: badge.count
        tvStyle: "tvCaption"
        font.weight: 700
        color: Theme.c.onScrim
        Accessible.ignored: true
    }
}
