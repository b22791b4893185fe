import QtQuick
import Vexo
import Vexo.Nav

// The TV page of one catalog movie over its view-model (`page`, a TvMoviePage): the large
// header inside the safe area with Resume or Play first focused. Back pops the page.
FocusScope {
    id: screen
    objectName: "tvMovieScreen"
    property QtObject page: null
    readonly property var p: page

    Rectangle {
        anchors.fill: parent
        color: Theme.c.bg
    }

    function routeCurrent() {
        const r = Nav.routeOf(screen)
        return !r || r.current
    }
    // The first focus, and again when the focused control went away (Resume after the end).
    // A Resume that came while the page was covered (the film was watched) takes the focus when
    // the page is back on top.
    property bool resumeShown: false
    property bool resumePending: false
    function focusPrimary(repair) {
        TvFrame.after(screen, () => {
            if (!screen.visible || !screen.Window.window || !screen.routeCurrent())
                return
            if (repair && !screen.resumePending && TvFocusEngine.focusedTile(screen) !== null)
                return
            const target = resume.visible ? resume : play
            if (TvFocusEngine.focusItem(target))
                screen.resumePending = false
        })
    }
    Component.onCompleted: {
        resumeShown = resume.visible
        focusPrimary(false)
    }
    Connections {
        target: screen.p
        function onChanged() {
            if (resume.visible && !screen.resumeShown)
                screen.resumePending = true
            screen.resumeShown = resume.visible
            screen.focusPrimary(true)
        }
    }
    onVisibleChanged: if (visible && resumePending) focusPrimary(true)
    Connections {
        target: Nav.routeOf(screen)
        function onStackChanged() {
            if (screen.resumePending)
                screen.focusPrimary(true)
        }
    }

    TvDetailHeader {
        id: header
        anchors.fill: parent
        anchors.leftMargin: TvSafeArea.tvSafe.left
        anchors.rightMargin: TvSafeArea.tvSafe.right
        anchors.topMargin: TvSafeArea.tvSafe.top
        anchors.bottomMargin: TvSafeArea.tvSafe.bottom
        large: true
        title: screen.p ? screen.p.title : ""
        picture: screen.p ? screen.p.picture : ""
        meta: screen.p ? screen.p.meta : ""
        markLabel: screen.p ? screen.p.markLabel : ""
        markWatched: screen.p ? screen.p.markWatched : false
        plot: screen.p ? screen.p.plot : ""
        facts: screen.p ? screen.p.facts : []
        rating: screen.p ? screen.p.rating : null
        hasWatchExtras: screen.p !== null && screen.p.hasUser

        watchExtras: [
            TvButton {
                objectName: "watched"
                visible: screen.p !== null && screen.p.hasUser
                icon: screen.p && screen.p.watched ? "\u2298" : "\u2713"
                text: screen.p ? screen.p.watchedText : ""
                onSelect: screen.p.toggleWatched()
            }
        ]

        TvButton {
            id: resume
            objectName: "primary"
            visible: screen.p !== null && screen.p.resumable
            primary: true
            icon: "\u25B6"
            text: screen.p ? screen.p.resumeText : ""
            onSelect: screen.p.play(true)
        }
        TvButton {
            id: play
            objectName: screen.p && screen.p.resumable ? "start" : "primary"
            icon: screen.p && screen.p.resumable ? "\u21BA" : "\u25B6"
            text: screen.p ? screen.p.playText : ""
            onSelect: screen.p.play(false)
        }
        TvDownloadButton {
            page: screen.p
        }
        TvButton {
            objectName: "fav"
            icon: screen.p && screen.p.favorite ? "\u2665" : "\u2661"
            text: screen.p ? screen.p.favoriteText : ""
            onSelect: screen.p.toggleFavorite()
        }
    }
}
