import QtQuick
import Vexo

// One selectable thing on a TV screen: it takes part in the directional focus, draws the shared
// focus frame (zoom, backing, ring and shadow), scrolls into view when focused, and turns OK,
// held OK, the menu key, taps and right clicks into `select` and `longPress`. The content goes
// inside as children and reads `focused`; the tile is its own focus node.
Item {
    id: tile

    default property alias content: body.data
    property bool autofocus: false
    property real radius: 10
    property real focusScale: 1.04
    // Backing of the frame: the surface below, else the page background.
    property color fill: TvSurface.hasBelow ? TvSurface.below : Theme.c.bg
    property color ring: Theme.c.focus
    // Accessibility: the label, and the selected and disabled states.
    property string text: ""
    property bool selected: false
    property bool disabled: false
    // Whether `select` has a handler to run: a disabled or busy control passes false.
    property bool selectable: true
    // A tile with a long-press action reads OK and the menu key itself.
    property bool longPressable: false

    readonly property bool focused: activeFocus
    // Between an OK key-down on this tile and its key-up; and whether the long press fired.
    property bool okArmed: false
    property bool longFired: false
    // How far the focus frame shows, 0 to 1, driven by the frame's animation. The frame is made
    // at the first focus and kept: a list makes many tiles at once, and most are never focused.
    property real lit: 0
    property bool framed: false

    signal select()
    signal longPress()

    // Sized by the content's implicit size (content that fills the tile leaves it to the screen).
    implicitWidth: body.children.length > 0 ? body.children[0].implicitWidth : 0
    implicitHeight: body.children.length > 0 ? body.children[0].implicitHeight : 0
    z: focused ? 1 : 0
    activeFocusOnTab: false

    TvFocus.focusable: true
    TvFocus.onActivated: if (tile.selectable) tile.select()

    Accessible.role: tile.selectable || tile.disabled ? Accessible.Button : Accessible.StaticText
    Accessible.name: tile.text
    Accessible.selectable: tile.selected
    Accessible.selected: tile.selected
    Accessible.focusable: true
    Accessible.focused: tile.focused
    Accessible.onPressAction: if (tile.selectable) tile.select()

    onActiveFocusChanged: {
        if (activeFocus) {
            framed = true
            TvReveal.reveal(tile)
        } else {
            okArmed = false
            longFired = false
        }
    }
    Component.onCompleted: if (autofocus) tile.forceActiveFocus()

    Keys.enabled: tile.longPressable
    Keys.onPressed: (event) => {
        if (TvKeys.isMenu(event.key)) {
            if (!event.isAutoRepeat)
                tile.longPress()
            event.accepted = true
        } else if (TvKeys.isOk(event.key)) {
            if (!event.isAutoRepeat) {
                tile.okArmed = true
                tile.longFired = false
            } else if (tile.okArmed && !tile.longFired) {
                // The first repeat of a held OK is the long press.
                tile.longFired = true
                tile.longPress()
            }
            event.accepted = true
        }
    }
    Keys.onReleased: (event) => {
        if (TvKeys.isMenu(event.key)) {
            event.accepted = true
        } else if (TvKeys.isOk(event.key)) {
            // X11 repeats come as release and press pairs; only the last release ends the hold.
            if (!event.isAutoRepeat) {
                const fire = tile.okArmed && !tile.longFired
                tile.okArmed = false
                tile.longFired = false
                if (fire && tile.selectable)
                    tile.select()
            }
            event.accepted = true
        }
    }

    // One handler for both buttons: a right click is the long press.
    TapHandler {
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onTapped: (eventPoint, button) => {
            if (button === Qt.RightButton) {
                if (tile.longPressable)
                    tile.longPress()
                return
            }
            tile.forceActiveFocus()
            if (tile.selectable)
                tile.select()
        }
        onLongPressed: if (tile.longPressable) tile.longPress()
    }

    Item {
        id: zoom
        anchors.fill: parent
        scale: 1 + (tile.focusScale - 1) * tile.lit

        Loader {
            anchors.fill: parent
            active: tile.framed
            sourceComponent: Item {
                // One animation for the zoom, the shadow and the frame.
                property real level: 0
                Behavior on level { NumberAnimation { duration: 120 } }
                onLevelChanged: tile.lit = level
                // Bound once made, so that the first focus animates too.
                Component.onCompleted: level = Qt.binding(() => tile.focused ? 1 : 0)

                TvShadow {
                    anchors.fill: frame
                    radius: frame.radius
                    blur: 18
                    color: Qt.rgba(Theme.c.shadow.r, Theme.c.shadow.g, Theme.c.shadow.b, 1)
                    opacity: tile.lit * (Theme.c.dark ? 0.6 : 0.25) * Theme.c.shadow.a
                }

                // 2 px of backing and a 3 px ring around the content.
                Rectangle {
                    id: frame
                    objectName: "tvFocusFrame"
                    anchors.fill: parent
                    anchors.margins: -5
                    radius: tile.radius + 5
                    opacity: tile.lit
                    color: tile.fill
                    border.width: 3
                    border.color: tile.ring
                }
            }
        }

        Item {
            id: body
            anchors.fill: parent
        }
    }
}
