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
    // The first control of the page takes the starting focus, once the list has built it.
    function placeFirst(tries) {
        if (!screen.available) {
            unavailableBack.forceActiveFocus()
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
            anchors.fill: parent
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
                width: list.width
                vm: screen
            }
        }
    }
}
