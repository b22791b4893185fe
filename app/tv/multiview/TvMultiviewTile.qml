import QtQuick
import Vexo
import Vexo.Player

// One multiview tile: its place on the page with the 3 px gaps, the picture, the spinner or the
// failure card, the empty tile's call to choose a channel, the name chip and the focus ring.
Item {
    id: tile
    property int tileIndex: 0
    property var pageModel: null
    property int revision: 0
    property real areaWidth: 0
    property real areaHeight: 0
    readonly property var t: pageModel ? (revision, pageModel.tileView(tileIndex)) : ({})
    readonly property bool inUse: t.inUse === true
    readonly property bool maximized: t.maximized === true
    readonly property bool focusedTile: t.focused === true
    readonly property bool ring: focusedTile && !maximized
    readonly property bool chrome: pageModel !== null && pageModel.chromeVisible
    readonly property real half: TvScale.px(1.5)
    function inside(v) { return v > 0.001 && v < 0.999 }

    objectName: "tvMvTile" + tileIndex
    visible: inUse
    x: (t.left || 0) * areaWidth + (inside(t.left) ? half : 0)
    y: (t.top || 0) * areaHeight + (inside(t.top) ? half : 0)
    width: ((t.right || 1) - (t.left || 0)) * areaWidth - (inside(t.left) ? half : 0) - (inside(t.right) ? half : 0)
    height: ((t.bottom || 1) - (t.top || 0)) * areaHeight - (inside(t.top) ? half : 0) - (inside(t.bottom) ? half : 0)
    // The chip's insets: the page's safe margins on border edges, 12 px inside.
    readonly property real insetLeft: maximized || !inside(t.left) ? TvScale.px(64) : TvScale.px(12)
    readonly property real insetTop: maximized || !inside(t.top) ? TvScale.px(36) : TvScale.px(12)

    Accessible.role: Accessible.Button
    Accessible.name: t.accessible || ""
    Accessible.selected: focusedTile

    Rectangle {
        anchors.fill: parent
        color: t.empty ? Qt.rgba(Theme.c.text.r * 0.06, Theme.c.text.g * 0.06, Theme.c.text.b * 0.06, 1) : "black"
    }

    EngineVideo {
        objectName: "tvMvVideo" + tile.tileIndex
        gpu: true
        anchors.fill: parent
        visible: !tile.t.empty
        output: tile.pageModel && tile.inUse ? (tile.revision, tile.pageModel.output(tile.tileIndex)) : null
    }

    TvBusyRing {
        objectName: "tvMvSpinner" + tile.tileIndex
        anchors.centerIn: parent
        width: TvScale.px(40)
        height: TvScale.px(40)
        stroke: TvScale.px(4)
        color: Theme.c.onScrim
        visible: tile.t.spinner === true
    }

    Column {
        anchors.centerIn: parent
        spacing: TvScale.px(8)
        visible: tile.t.failed === true
        objectName: "tvMvFailed" + tile.tileIndex
        TvText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\u26A0"
            font.pixelSize: TvScale.px(32)
            color: Theme.c.danger
        }
        TvText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: T.t("Couldn't open the stream", "Yayın açılamadı")
            color: Theme.c.text
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: TvScale.px(8)
        visible: tile.t.empty === true
        readonly property color tone: tile.focusedTile ? Theme.c.text : Theme.c.textSecondary
        TvText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "+"
            font.pixelSize: TvScale.px(44)
            color: parent.tone
        }
        TvText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: T.t("Choose a channel", "Kanal seç")
            color: parent.tone
        }
    }

    // The name chip.
    Rectangle {
        objectName: "tvMvChip" + tile.tileIndex
        visible: tile.chrome
        x: tile.insetLeft
        y: tile.insetTop
        width: Math.min(chipRow.implicitWidth + TvScale.px(24), tile.width - 2 * tile.insetLeft)
        height: chipRow.implicitHeight + TvScale.px(12)
        radius: height / 2
        color: tile.focusedTile ? Theme.c.focus : Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.8)
        Row {
            id: chipRow
            anchors.verticalCenter: parent.verticalCenter
            x: TvScale.px(12)
            spacing: TvScale.px(8)
            TvText {
                text: tile.tileIndex + 1
                font.weight: 900
                color: tile.focusedTile ? Theme.c.bg : Theme.c.onScrim
            }
            TvText {
                visible: !tile.t.empty
                text: tile.t.name || ""
                elide: Text.ElideRight
                maximumLineCount: 1
                width: Math.min(implicitWidth, tile.width - 2 * tile.insetLeft - TvScale.px(110))
                color: tile.focusedTile ? Theme.c.bg : Theme.c.onScrim
            }
            TvText {
                visible: !tile.t.empty
                text: tile.focusedTile ? "\u266B" : "\u2298"
                color: tile.focusedTile ? Theme.c.bg : Theme.c.onScrim
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: tile.ring
        color: "transparent"
        border.width: TvScale.px(5)
        border.color: Theme.c.focus
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => { if (tile.pageModel) tile.pageModel.tap(tile.tileIndex, mouse.button === Qt.RightButton) }
        onPressAndHold: { if (tile.pageModel) tile.pageModel.tap(tile.tileIndex, true) }
    }
}
