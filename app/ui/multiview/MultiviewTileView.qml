import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Player

// One multiview tile: its video, the empty prompt or the spinner, the label row with the replace
// and remove buttons, the error view, the selection border, and the pointer: tap, double tap,
// long press, right click, and a drag (past 18 px) that swaps it with another tile.
Item {
    id: tv
    property var tile: null
    property int tileIndex: 0
    property var screenModel: null
    property bool selected: false
    property bool muted: false
    property bool chrome: false
    property int dragFrom: -1
    property bool dropHover: false
    readonly property bool hasContent: tile ? tile.hasContent : false
    readonly property bool failed: tile ? tile.failed : false
    readonly property color videoBg: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 1)
    readonly property color strongScrim: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.85)
    readonly property color mutedOnScrim: Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.7)
    // The drag's pointer, in the screen's coordinates.
    signal dragMoved(point scenePos)
    signal dragDropped(point scenePos)
    clip: true

    Item {
        anchors.fill: parent
        opacity: tv.dragFrom === tv.tileIndex ? 0.35 : 1
        Rectangle {
            anchors.fill: parent
            color: tv.hasContent ? tv.videoBg : Qt.tint(tv.videoBg, Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.06))
        }
        EngineVideo {
            anchors.fill: parent
            output: tv.tile ? tv.tile.pendingOutput : null
            visible: output !== null
        }
        EngineVideo {
            objectName: "mvVideo" + tv.tileIndex
            gpu: true
            anchors.fill: parent
            output: tv.tile ? tv.tile.activeOutput : null
        }
        Image {
            anchors.fill: parent
            visible: tv.tile !== null && tv.tile.freezeFrame.length > 0
            source: tv.tile ? tv.tile.freezeFrame : ""
            fillMode: Image.PreserveAspectFit
        }
        Column {
            objectName: "mvPrompt" + tv.tileIndex
            anchors.centerIn: parent
            visible: !tv.hasContent
            spacing: 6
            Accessible.role: Accessible.Button
            Accessible.name: T.t("Choose content", "İçerik seç")
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\u2295"
                font.pixelSize: 36
                color: tv.mutedOnScrim
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: T.t("Choose content", "İçerik seç")
                color: tv.mutedOnScrim
            }
        }
        BufferingIndicator {
            visible: tv.hasContent && !tv.failed
            player: tv.tile ? tv.tile.activePlayer : null
            force: tv.tile ? tv.tile.bufferingForced : false
            size: 28
        }
    }

    MouseArea {
        id: pointer
        objectName: "mvTileArea" + tv.tileIndex
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        hoverEnabled: false
        preventStealing: true
        property point downAt
        property bool dragging: false
        onPressed: (mouse) => {
            downAt = Qt.point(mouse.x, mouse.y)
            dragging = false
            if (mouse.button === Qt.RightButton) {
                const g = mapToItem(null, mouse.x, mouse.y)
                tv.screenModel.openMenu(tv.tileIndex, g.x, g.y)
            }
        }
        onPositionChanged: (mouse) => {
            if (!(mouse.buttons & Qt.LeftButton) || !tv.hasContent)
                return
            const dx = mouse.x - downAt.x, dy = mouse.y - downAt.y
            if (!dragging && Math.sqrt(dx * dx + dy * dy) > 18) {
                // The drag starts where the pointer went down.
                dragging = true
                tv.screenModel.dragStarted(tv.tileIndex)
            }
            if (dragging)
                tv.dragMoved(mapToItem(null, mouse.x, mouse.y))
        }
        onReleased: (mouse) => {
            if (dragging)
                tv.dragDropped(mapToItem(null, mouse.x, mouse.y))
        }
        onCanceled: {
            if (dragging)
                tv.screenModel.dragEnded()
            dragging = false
        }
        onClicked: (mouse) => {
            if (dragging || mouse.button !== Qt.LeftButton)
                return
            if (tv.hasContent)
                tv.screenModel.select(tv.tileIndex)
            else
                tv.screenModel.pick(tv.tileIndex)
        }
        onDoubleClicked: (mouse) => {
            if (mouse.button === Qt.LeftButton && tv.hasContent)
                tv.screenModel.toggleMaximized(tv.tileIndex)
        }
        onPressAndHold: (mouse) => {
            if (!tv.hasContent && mouse.button === Qt.LeftButton)
                tv.screenModel.showChrome(tv.tileIndex)
        }
    }

    // The label row, at the bottom of the picture.
    Item {
        id: labelArea
        objectName: "mvTileLabel"
        // Read again when the picture's size changes.
        readonly property size picture: tv.tile ? tv.tile.pictureSize : Qt.size(0, 0)
        readonly property rect area: tv.screenModel && picture !== undefined ? tv.screenModel.overlayArea(tv.width, tv.height, tv.tileIndex) : Qt.rect(0, 0, tv.width, tv.height)
        x: area.x
        y: area.y
        width: area.width
        height: area.height
        visible: tv.hasContent && !tv.failed
        Row {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 6
            height: Math.max(48, pill.height)
            spacing: 8
            Rectangle {
                id: pill
                objectName: "mvTileName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(speaker.implicitWidth + 4 + name.implicitWidth + 14,
                                parent.width - (buttons.visible ? buttons.width + 14 : 6))
                height: name.implicitHeight + 6
                radius: 6
                color: Theme.c.scrim
                Label {
                    id: speaker
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: tv.selected && !tv.muted ? "\u266B" : "\u2205"
                    font.pixelSize: 14
                    color: tv.selected ? Theme.c.onScrim : tv.mutedOnScrim
                }
                Label {
                    id: name
                    x: speaker.x + speaker.implicitWidth + 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, pill.width - x - 8)
                    text: tv.tile ? tv.tile.title : ""
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.c.onScrim
                }
            }
            Row {
                id: buttons
                anchors.verticalCenter: parent.verticalCenter
                visible: tv.chrome
                spacing: 8
                Repeater {
                    model: [{ key: "mvReplace", glyph: "\u21C4", remove: false }, { key: "mvRemove", glyph: "\u2715", remove: true }]
                    delegate: Item {
                        required property var modelData
                        width: 48
                        height: 48
                        Rectangle {
                            anchors.centerIn: parent
                            width: 36
                            height: 36
                            radius: 18
                            color: Theme.c.scrim
                        }
                        ChromeButton {
                            objectName: modelData.key + tv.tileIndex
                            anchors.fill: parent
                            glyph: modelData.glyph
                            glyphSize: 20
                            tip: tv.tile ? (modelData.remove ? tv.tile.removeLabel : tv.tile.replaceLabel) : ""
                            onClicked: modelData.remove ? tv.screenModel.clear(tv.tileIndex) : tv.screenModel.pick(tv.tileIndex)
                        }
                    }
                }
            }
        }
    }

    // The error view.
    Rectangle {
        objectName: "mvTileError" + tv.tileIndex
        anchors.fill: parent
        visible: tv.failed
        color: tv.strongScrim
        Column {
            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 4
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\u26A0"
                font.pixelSize: 24
                color: "#e53935"
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: T.t("Couldn't open the stream", "Yayın açılamadı")
                font.pixelSize: 13
                font.weight: 600
                color: Theme.c.onScrim
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: tv.tile ? tv.tile.title : ""
                elide: Text.ElideRight
                font.pixelSize: 12
                color: tv.mutedOnScrim
            }
            Item { width: 1; height: 8 }
            Flow {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Button {
                    objectName: "mvRetry" + tv.tileIndex
                    highlighted: true
                    text: T.t("Try again", "Tekrar dene")
                    onClicked: tv.screenModel.retry(tv.tileIndex)
                }
                Button {
                    flat: true
                    text: T.t("Remove", "Kaldır")
                    onClicked: tv.screenModel.clear(tv.tileIndex)
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: tv.selected
        color: "transparent"
        border.width: 2
        border.color: Theme.c.accent
    }
    Rectangle {
        objectName: "mvDropHover" + tv.tileIndex
        anchors.fill: parent
        visible: tv.dropHover
        color: Qt.rgba(Theme.c.accent.r, Theme.c.accent.g, Theme.c.accent.b, 0.18)
        border.width: 3
        border.color: Theme.c.accent
        Label {
            anchors.centerIn: parent
            text: "\u21C4"
            font.pixelSize: 40
            color: Theme.c.onScrim
        }
    }
}
