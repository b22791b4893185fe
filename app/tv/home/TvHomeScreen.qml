import QtQuick
import Vexo
import Vexo.Nav

// The TV home: the side menu, the category column of the catalog tabs and the content column,
// over the home's view-model, which holds every rule. The model names the nodes to focus by
// their focus labels.
FocusScope {
    id: home
    objectName: "tvHomeScreen"

    // The setup buttons: the setup pages connect here; without a page given a placeholder opens.
    signal addAccount()
    signal phoneSetup()
    property Component setupPage: null
    property Component phoneSetupPage: null

    readonly property alias vm: model
    // The children's own `home` property would shadow the id.
    readonly property Item homePage: home

    TvHomeModel {
        id: model
        page: home
        screenWidth: TvScale.screenWidth
    }

    // The shown item carrying a focus label ("menu.live", "cat.*", "home.panel", "home.jump").
    function node(label) {
        return label ? model.nodeIn(home, label) : null
    }
    function routeCurrent() {
        const r = Nav.routeOf(home)
        return !r || r.current
    }
    // Runs `fn` after the next frame of the page's window; never without a window.
    function afterFrame(fn) {
        const w = home.Window.window
        if (!w)
            return
        const once = function() {
            w.frameSwapped.disconnect(once)
            fn()
        }
        w.frameSwapped.connect(once)
        w.update()
    }
    function focusNode(label, mode) {
        if (mode === TvHomeModel.Now) {
            const n = home.node(label)
            if (n && n.Window.window)
                TvFocusEngine.focusItem(n)
            return
        }
        home.afterFrame(function() {
            if (!home.visible || !home.Window.window)
                return
            if (mode !== TvHomeModel.AfterFrame && !home.routeCurrent())
                return
            if (mode === TvHomeModel.Repair && TvFocusEngine.focusedTile(home) !== null)
                return
            const n = home.node(label)
            if (n)
                TvFocusEngine.focusItem(n)
        })
    }
    function act(id) {
        if (id === "addAccount" || id === "editAccount") {
            home.addAccount()
            if (home.setupPage) {
                const nav = Nav.of(home)
                if (nav)
                    nav.pushComponent(home.setupPage, {})
                return
            }
            // The account form: a new account, or the open one to mend.
            if (id === "addAccount")
                TvSetup.open(home)
            else
                TvSetup.openActive(home)
            return
        } else if (id === "setupPhone") {
            home.phoneSetup()
            if (home.phoneSetupPage) {
                const nav = Nav.of(home)
                if (nav)
                    nav.pushComponent(home.phoneSetupPage, {})
                return
            }
        }
        model.act(id)
    }

    Connections {
        target: model
        function onFocusRequested(label, mode) { home.focusNode(label, mode) }
        function onRefocusRequested(index) {
            home.afterFrame(function() {
                if (!home.visible || TvFocusEngine.focusedTile(home) !== null)
                    return
                const now = model.refocus(index)
                if (now)
                    home.focusNode(now, TvHomeModel.Now)
            })
        }
    }

    Component.onCompleted: {
        model.start()
        home.focusNode(model.firstFocus, TvHomeModel.AfterFrame)
    }
    Component.onDestruction: model.dispose()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            model.backKey()
            event.accepted = true
            return
        }
        event.accepted = model.pageKey(event.key, event.modifiers, event.isAutoRepeat)
    }

    readonly property var safe: TvSafeArea.tvSafe

    Row {
        id: columns
        x: home.safe.left
        y: home.safe.top
        width: home.width - home.safe.left - home.safe.right
        height: home.height - home.safe.top - home.safe.bottom
        spacing: TvScale.px(20)

        TvColumn {
            id: menuColumn
            width: TvScale.px(262)
            height: parent.height
            rightTarget: function() {
                const target = home.node(model.menuRight())
                if (!target)
                    content.prepareFocusIn()
                return target
            }
            FocusScope {
                anchors.fill: parent
                onActiveFocusChanged: model.menuFocused = activeFocus
                TvHomeMenu {
                    anchors.fill: parent
                    home: homePage
                }
            }
        }

        TvColumn {
            id: categoryColumn
            visible: model.showCategories
            width: visible ? TvScale.px(272) : 0
            height: parent.height
            leftTarget: function() { return home.node(model.tabNode) }
            // One column per tab: the hidden ones keep their rows for the switch back.
            Repeater {
                model: [
                    { tab: TvHomeModel.Live, rows: home.vm.liveCategories },
                    { tab: TvHomeModel.Movies, rows: home.vm.movieCategories },
                    { tab: TvHomeModel.Series, rows: home.vm.seriesCategories }
                ]
                delegate: TvHomeCategoryList {
                    required property var modelData
                    anchors.fill: parent
                    visible: home.vm.tab === modelData.tab
                    home: homePage
                    rows: modelData.rows
                }
            }
        }

        TvColumn {
            id: contentColumn
            width: columns.width - menuColumn.width - columns.spacing
                   - (categoryColumn.visible ? categoryColumn.width + columns.spacing : 0)
            height: parent.height
            leftTarget: function() { return home.node(model.contentLeft()) }
            FocusScope {
                id: contentScope
                anchors.fill: parent
                onActiveFocusChanged: model.contentFocused = activeFocus
                // Up and Down stay in the content: past its first or last row the nearest tile
                // may be a menu entry beside it (Settings under a short grid); Left goes there.
                Keys.onPressed: (event) => {
                    const up = event.key === Qt.Key_Up
                    if ((!up && event.key !== Qt.Key_Down) || event.modifiers !== Qt.NoModifier) {
                        event.accepted = false
                        return
                    }
                    const before = TvFocusEngine.focusedTile(home)
                    if (!before) {
                        event.accepted = false
                        return
                    }
                    if (TvFocusEngine.move(home, up ? 0 : 1) && !contentScope.activeFocus)
                        TvFocusEngine.focusItem(before)
                    event.accepted = true
                }
                TvHomeContent {
                    id: content
                    anchors.fill: parent
                    home: homePage
                }
            }
        }
    }

    // The typed channel number, top right, on its own backing over the header's hint.
    Rectangle {
        visible: model.digits !== ""
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: home.safe.right
        anchors.topMargin: home.safe.top
        width: digits.implicitWidth + 2 * TvScale.px(20)
        height: digits.implicitHeight + 2 * TvScale.px(8)
        radius: TvScale.px(12)
        color: Theme.c.surfaceHigh
        TvSurface.color: color
        TvText {
            id: digits
            objectName: "tvHomeDigits"
            anchors.centerIn: parent
            tvStyle: "tvDisplay"
            text: model.digits + "_"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
