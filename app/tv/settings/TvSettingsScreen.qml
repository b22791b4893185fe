import QtQuick
import Vexo
import Vexo.Nav

// The TV settings page over its view-model: one list of rows, every card a run of rows drawn on
// the card's surface. Rows change in place on a redraw, so the focused control stays. Without
// loaded settings only the couldn't-load message shows.
FocusScope {
    id: page
    objectName: "tvSettingsScreen"
    readonly property alias model: screen

    TvSettingsScreenModel {
        id: screen
        view: page
        onFocusRequested: (key) => page.focusKey(key)
    }
    Component.onCompleted: {
        screen.start()
        TvFrame.after(page, () => page.placeFirst(0))
    }
    Component.onDestruction: screen.stop()

    // Up and Down go row by row in reading order: to the next control below inside the row
    // (wrapped buttons, a column), else into the nearest row that has controls, entering it at
    // the first control under the focused one (the leftmost when several lie under it). The
    // plain nearest-tile move skips a row's first button from a wide tile and finds nothing
    // below a row's right end when the next row starts further left.
    Keys.onPressed: (event) => {
        if (!screen.available || event.modifiers !== Qt.NoModifier)
            return
        if (event.key === Qt.Key_Down || event.key === Qt.Key_Up)
            event.accepted = page.step(event.key === Qt.Key_Down ? 1 : -1)
    }

    function sceneRect(item) {
        const p = item.mapToItem(null, 0, 0)
        return { left: p.x, top: p.y, right: p.x + item.width * item.scale, bottom: p.y + item.height * item.scale }
    }
    function rowItems(row) {
        const cell = list.itemAtIndex(row)
        if (!cell)
            return []
        const out = []
        const keys = screen.controlsAt(row)
        for (let i = 0; i < keys.length; ++i) {
            let item = page.findKey(cell, keys[i])
            // A text field takes the focus on its tile inside.
            const tile = item ? page.findKey(item, "tvTextFieldTile") : null
            if (tile)
                item = tile
            if (item && item.width > 0 && item.height > 0)
                out.push(item)
        }
        return out
    }
    // The best of `items` to go to from `from` going `dir` (1 down, -1 up): nearest line first,
    // then those under the focused one, then the leftmost. `strict`: only what lies beyond it.
    function pick(from, items, dir, strict) {
        let best = null, bestKey = null
        for (let i = 0; i < items.length; ++i) {
            const r = page.sceneRect(items[i])
            const gap = dir > 0 ? r.top - from.bottom : from.top - r.bottom
            if (strict && gap < -0.5)
                continue
            const overlap = Math.min(r.right, from.right) - Math.max(r.left, from.left)
            const away = overlap > 0.5 ? 0 : Math.max(r.left - from.right, from.left - r.right, 0)
            const k = [Math.round(Math.max(gap, 0) / 4), away, r.left]
            let better = best === null
            for (let j = 0; !better && j < 3; ++j) {
                if (k[j] !== bestKey[j]) {
                    better = k[j] < bestKey[j]
                    break
                }
            }
            if (better) {
                best = items[i]
                bestKey = k
            }
        }
        return best
    }
    function step(dir) {
        const tile = TvFocusEngine.focusedTile(page)
        if (!tile)
            return false
        // The control the focused tile belongs to (a text field's tile is inside the field).
        let row = -1
        for (let i = tile; i && row < 0; i = i.parent)
            row = screen.rowOf(i.objectName)
        if (row < 0)
            return false
        const from = page.sceneRect(tile)
        const here = page.rowItems(row).filter((i) => i !== tile)
        let target = page.pick(from, here, dir, true)
        for (let r = row + dir; !target && r >= 0 && r < screen.rowCount(); r += dir) {
            if (screen.controlsAt(r).length === 0)
                continue
            if (!list.itemAtIndex(r))
                list.positionViewAtIndex(r, ListView.Contain)
            target = page.pick(page.sceneRect(tile), page.rowItems(r), dir, false)
            if (!target)
                break
        }
        return !!target && TvFocusEngine.focusItem(target)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.c.bg
    }

    // After the next frame: the control with that key, when it is on screen.
    function focusKey(key) {
        TvFrame.after(page, () => {
            page.reveal(key)
            const item = page.findKey(list.contentItem, key)
            if (item)
                TvFocusEngine.focusItem(item)
        })
    }
    function findKey(item, key) {
        if (!item)
            return null
        if (item.objectName === key && item.visible)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = page.findKey(item.children[i], key)
            if (found)
                return found
        }
        return null
    }
    // The first control of the page takes the starting focus, once the list has built it,
    // unless a key already moved the focus to another control of the page meanwhile.
    function placeFirst(tries) {
        if (!screen.available) {
            unavailableBack.forceActiveFocus()
            return
        }
        for (let i = TvFocusEngine.focusedTile(page); i; i = i.parent) {
            if (i === page)
                return
        }
        const item = page.findKey(list.contentItem, screen.firstControl())
        if (item) {
            TvFocusEngine.focusItem(item)
        } else if ((tries || 0) < 10) {
            TvFrame.after(page, () => page.placeFirst((tries || 0) + 1))
        }
    }
    // Scrolls the row of a control into view, so that the list builds it.
    function reveal(key) {
        const at = screen.rowOf(key)
        if (at >= 0)
            list.positionViewAtIndex(at, ListView.Center)
    }

    TvMessage {
        objectName: "tvSettingsUnavailable"
        visible: !screen.available
        anchors.fill: parent
        icon: "\u2699"
        title: T.t("Settings couldn't load", "Ayarlar yüklenemedi")
        body: T.t("The app couldn't open its storage on this TV. Restart the app to try again.",
                  "Uygulama bu TV'de kayıt alanını açamadı. Tekrar denemek için uygulamayı yeniden başlatın.")
        TvButton {
            id: unavailableBack
            objectName: "tvSettingsBack"
            icon: "\u2190"
            text: T.t("Back", "Geri")
            primary: true
            onSelect: screen.back()
        }
    }

    TvScrollHint {
        visible: screen.available
        x: TvSafeArea.tvSafe.left
        y: TvSafeArea.tvSafe.top
        width: page.width - TvSafeArea.tvSafe.left - TvSafeArea.tvSafe.right
        height: page.height - TvSafeArea.tvSafe.top - TvSafeArea.tvSafe.bottom
        ListView {
            id: list
            objectName: "tvSettingsList"
            // Room beside the rows for the frame and zoom of a button as wide as its card.
            readonly property real frameRoom: 14
            anchors.fill: parent
            anchors.leftMargin: -frameRoom
            anchors.rightMargin: -frameRoom
            model: screen.rows
            cacheBuffer: TvScale.px(1400)
            clip: true
            interactive: false
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            topMargin: TvScale.px(6)
            bottomMargin: TvScale.px(24)
            reuseItems: false
            TvFocus.group: true
            delegate: TvSettingsRow {
                x: list.frameRoom
                width: list.width - 2 * list.frameRoom
                vm: screen
            }
        }
    }
}
