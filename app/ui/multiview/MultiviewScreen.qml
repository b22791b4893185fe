import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Multiview

// The multiview: the tiles in their layout with the divider handles, the usage hint, the top bar
// (close, count chips, layout, connections, tile options, full screen), the undo bar, the tile
// menu, and the cover while the adult PIN is asked again.
FocusScope {
    id: screen
    objectName: "multiviewScreen"
    property var route
    // Set by the player when it hands over (a MultiviewInitial and a PlayerHandoff).
    property var initial
    property var handoff
    readonly property alias model: m
    readonly property color videoBg: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 1)
    readonly property color strongScrim: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.85)
    property int dropTarget: -1
    property point dragPos
    focus: true

    MultiviewScreenModel {
        id: m
        route: screen.route
        initial: screen.initial
        handoff: screen.handoff
        view: screen
        onMenuRequested: (index, x, y, entries) => {
            menu.tileIndex = index
            menu.entries = entries
            const p = screen.mapFromItem(null, x, y)
            menu.x = Math.min(p.x, screen.width - menu.width)
            menu.y = Math.min(p.y, screen.height - menu.implicitHeight)
            menu.open()
        }
    }

    Component.onCompleted: {
        m.setArea(width, height)
        m.start()
        screen.forceActiveFocus()
    }
    onWidthChanged: m.setArea(width, height)
    onHeightChanged: m.setArea(width, height)

    Keys.onPressed: (event) => {
        event.accepted = m.key(event.key, event.modifiers, event.isAutoRepeat, Window.activeFocusItem === screen)
    }

    function tileAt(p) {
        const rects = m.tileRects
        for (let i = 0; i < rects.length; ++i) {
            const r = rects[i]
            if (r.shown && p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height)
                return i
        }
        return -1
    }

    Rectangle {
        anchors.fill: parent
        color: screen.videoBg
    }

    // 1. The tiles.
    Item {
        id: area
        anchors.fill: parent
        Repeater {
            model: 4
            delegate: MultiviewTileView {
                id: cell
                required property int index
                readonly property var place: m.tileRects[index]
                objectName: "tile" + index
                tileIndex: index
                tile: m.tiles[index]
                screenModel: m
                selected: m.selected === index
                muted: m.muted
                chrome: m.chrome
                dragFrom: m.dragFrom
                dropHover: screen.dropTarget === index
                visible: place.shown
                x: place.x
                y: place.y
                width: place.width
                height: place.height
                Behavior on x { enabled: !m.resizing; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                Behavior on y { enabled: !m.resizing; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                Behavior on width { enabled: !m.resizing; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                Behavior on height { enabled: !m.resizing; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                onDragMoved: (p) => {
                    screen.dragPos = screen.mapFromItem(null, p.x, p.y)
                    const t = screen.tileAt(screen.dragPos)
                    screen.dropTarget = t === index ? -1 : t
                }
                onDragDropped: (p) => {
                    const t = screen.tileAt(screen.mapFromItem(null, p.x, p.y))
                    screen.dropTarget = -1
                    m.dragEnded()
                    if (t >= 0 && t !== index)
                        m.swap(index, t)
                }
            }
        }
    }

    // 2. The divider handles (their count changes only with the layout, so a drag keeps its handle).
    Repeater {
        model: m.dividers.length
        delegate: MouseArea {
            id: handle
            required property int index
            readonly property var d: m.dividers[index] || ({ x: 0, y: 0, width: 0, height: 0, vertical: false, which: 0 })
            objectName: "mvDivider" + index
            x: d.x
            y: d.y
            width: d.width
            height: d.height
            preventStealing: true
            cursorShape: d.vertical ? Qt.SizeVerCursor : Qt.SizeHorCursor
            Accessible.name: T.t("Drag to resize the screens", "Ekranları boyutlandırmak için sürükleyin")
            property point last
            onPressed: (mouse) => {
                last = mapToItem(screen, mouse.x, mouse.y)
                m.dividerStart()
            }
            onPositionChanged: (mouse) => {
                const p = mapToItem(screen, mouse.x, mouse.y)
                const delta = d.vertical ? p.y - last.y : p.x - last.x
                last = p
                m.dividerMove(d.which, delta)
            }
            onReleased: m.dividerEnd()
            onCanceled: m.dividerEnd()
            Rectangle {
                anchors.centerIn: parent
                width: handle.d.vertical ? 56 : 6
                height: handle.d.vertical ? 6 : 56
                radius: 3
                color: m.resizing ? Theme.c.accent : Theme.c.onScrim
            }
        }
    }

    // The card under the pointer while a tile is dragged.
    Rectangle {
        objectName: "mvDragCard"
        visible: m.dragFrom >= 0
        readonly property real w: Math.max(120, Math.min(260, (m.tileRects[Math.max(0, m.dragFrom)].width || 240) / 2))
        width: w
        height: w * 9 / 16
        x: screen.dragPos.x - width / 2
        y: screen.dragPos.y - height / 2
        radius: 10
        opacity: 0.9
        color: screen.strongScrim
        border.width: 2
        border.color: Theme.c.accent
        Label {
            anchors.fill: parent
            anchors.margins: 8
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: m.dragFrom >= 0 ? m.tiles[m.dragFrom].title : ""
            font.pixelSize: 14
            font.weight: 600
            color: Theme.c.onScrim
        }
    }

    // Every mouse movement shows the chrome or keeps it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        hoverEnabled: true
        onPositionChanged: m.hover()
    }

    // 3. The usage hint.
    Rectangle {
        objectName: "mvHint"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(hintText.implicitWidth + 32, parent.width - 32)
        height: hintText.implicitHeight + 16
        radius: height / 2
        color: screen.strongScrim
        opacity: m.hintVisible ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
        Label {
            id: hintText
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            font.pixelSize: 13
            color: Theme.c.onScrim
            text: T.t("Click a screen for its sound · drag a screen onto another to swap · right-click for options · drag the lines to resize",
                      "Sesi için bir ekrana tıklayın · yer değiştirmek için bir ekranı diğerinin üzerine sürükleyin · seçenekler için sağ tıklayın · boyut için çizgileri sürükleyin")
        }
    }

    // 4. The top bar.
    Rectangle {
        id: topBar
        objectName: "mvTopBar"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 20
        width: bar.implicitWidth + 16
        height: 56
        scale: Math.min(1, (screen.width - 16) / width)
        radius: height / 2
        color: screen.strongScrim
        opacity: m.chrome ? 1 : 0
        visible: opacity > 0
        enabled: m.chrome
        Behavior on opacity { NumberAnimation { duration: 180 } }
        HoverHandler { onHoveredChanged: m.setOverBar(hovered) }
        Row {
            id: bar
            anchors.centerIn: parent
            spacing: 6
            ChromeButton {
                objectName: "mvClose"
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\u2715"
                tip: T.t("Close", "Kapat")
                onClicked: m.back()
            }
            Repeater {
                model: [2, 3, 4]
                delegate: Chip {
                    required property int modelData
                    objectName: "mvCount" + modelData
                    anchors.verticalCenter: parent.verticalCenter
                    checkMark: false
                    checked: m.count === modelData
                    text: modelData + T.t(" screens", " ekran")
                    onClicked: m.setCountChip(modelData)
                }
            }
            AbstractButton {
                objectName: "mvLayout"
                anchors.verticalCenter: parent.verticalCenter
                implicitHeight: 48
                implicitWidth: layoutRow.implicitWidth + 16
                Accessible.name: T.t("Layout", "Düzen")
                ToolTip.visible: hovered
                ToolTip.text: T.t("Layout", "Düzen")
                onClicked: m.openSetup()
                contentItem: Row {
                    id: layoutRow
                    x: 8
                    spacing: 6
                    LayoutGlyph {
                        anchors.verticalCenter: parent.verticalCenter
                        rects: m.layoutGlyph
                        glyphWidth: screen.height > screen.width ? 22 : 30
                        aspect: screen.height > screen.width ? Math.max(1, Math.min(1.7777777777777777, screen.height / Math.max(1, screen.width))) : 0.5625
                        tint: Theme.c.onScrim
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: T.t("Layout", "Düzen")
                        color: Theme.c.onScrim
                    }
                }
            }
            Label {
                objectName: "mvConnections"
                anchors.verticalCenter: parent.verticalCenter
                visible: m.connectionText.length > 0
                text: m.connectionText
                font.pixelSize: 12
                color: m.connectionsOver ? Qt.rgba(234 / 255, 179 / 255, 8 / 255, 1)
                                         : Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.7)
            }
            ChromeButton {
                objectName: "mvMore"
                anchors.verticalCenter: parent.verticalCenter
                visible: m.canTileOptions
                glyph: "\u22EF"
                tip: m.tileOptionsTip
                onClicked: m.tileOptions(m.selected)
            }
            ChromeButton {
                objectName: "mvFullscreen"
                anchors.verticalCenter: parent.verticalCenter
                glyph: m.windowFullscreen ? "\u2921" : "\u2922"
                tip: m.windowFullscreen ? T.t("Exit full screen (F)", "Tam ekrandan çık (F)") : T.t("Full screen (F)", "Tam ekran (F)")
                onClicked: m.toggleFullscreen()
            }
        }
    }

    // The undo bar of a removed tile.
    Rectangle {
        objectName: "mvUndoBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 72
        visible: m.undoText.length > 0
        width: undoRow.implicitWidth + 24
        height: 48
        radius: 8
        color: Theme.c.surfaceHigh
        Row {
            id: undoRow
            anchors.centerIn: parent
            spacing: 12
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: m.undoText
                color: Theme.c.text
            }
            Button {
                objectName: "mvUndo"
                flat: true
                text: T.t("Undo", "Geri al")
                onClicked: m.undo()
            }
        }
    }

    // The tile menu.
    Popup {
        id: menu
        property int tileIndex: 0
        property var entries: []
        padding: 6
        width: 260
        onClosed: m.menuClosed()
        background: Rectangle { radius: 8; color: Theme.c.surfaceHigh; border.color: Theme.c.divider }
        contentItem: Column {
            Repeater {
                model: menu.entries
                delegate: ItemDelegate {
                    required property var modelData
                    objectName: "mvMenu_" + modelData.id
                    width: 248
                    height: 48
                    text: (modelData.checked ? "\u2713 " : "") + modelData.label
                    onClicked: {
                        const id = modelData.id, index = menu.tileIndex
                        m.menuAction(index, id)
                        menu.close()
                    }
                }
            }
        }
    }

    // 5. The cover while the adult PIN is asked again.
    Rectangle {
        objectName: "mvPinCover"
        anchors.fill: parent
        visible: m.askingPin
        color: screen.videoBg
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }
    }
}
