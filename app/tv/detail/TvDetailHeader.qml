import QtQuick
import Vexo

// The header of a TV detail page: the poster, then a column of the title, the meta line, the
// watch row (the watch mark and `watchExtras`), the plot, the facts, the action buttons (the
// default children) and the own-rating row. Large (the movie page): a big poster and a column
// that scrolls and keeps the focused control in view when it changes size; compact otherwise.
FocusScope {
    id: header
    property bool large: true
    property string title: ""
    property string picture: ""
    property string meta: ""
    property string markLabel: ""
    property bool markWatched: false
    property string plot: ""
    // [{label, value}]
    property var facts: []
    property QtObject rating: null
    default property alias actions: actionFlow.data
    property alias watchExtras: watchExtraRow.data
    // Whether `watchExtras` has something to show (the row cannot tell while it is hidden).
    property bool hasWatchExtras: false

    TvFocus.group: true
    // The compact header is as tall as its poster or its column.
    implicitHeight: Math.max(poster.height, column.implicitHeight)

    Rectangle {
        id: poster
        objectName: "tvDetailPoster"
        width: header.large ? TvScale.px(360) : TvScale.px(200)
        height: header.large ? TvScale.px(540) : TvScale.px(300)
        radius: 10
        color: Theme.c.surfaceHigh
        clip: true
        TvImage {
            id: image
            anchors.fill: parent
            url: header.picture
            decodeWidth: poster.width
        }
    }

    Flickable {
        id: scroller
        objectName: "tvDetailScroller"
        x: poster.width + (header.large ? TvScale.px(40) - TvScale.px(16) : TvScale.px(28))
        width: header.width - x
        height: header.large ? header.height : column.implicitHeight
        contentWidth: width
        contentHeight: column.implicitHeight + (header.large ? TvScale.px(16) : 0)
        interactive: false
        clip: header.large

        Column {
            id: column
            x: header.large ? TvScale.px(16) : 0
            width: scroller.width - (header.large ? 2 * TvScale.px(16) : 0)
            spacing: 0
            // The column changes size when the info arrives: keep the focused control in view.
            onImplicitHeightChanged: if (header.large) TvFrame.after(header, header.keepFocusInView)

            TvText {
                objectName: "tvDetailTitle"
                width: parent.width
                text: header.title
                tvStyle: "tvTitleLg"
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            Item { width: 1; height: TvScale.px(6) }
            TvText {
                objectName: "tvDetailMeta"
                visible: header.meta !== ""
                width: parent.width
                text: header.meta
                tvStyle: "tvLabel"
                color: Theme.c.textSecondary
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            Item { width: 1; height: TvScale.px(10); visible: watchRow.visible }
            Flow {
                id: watchRow
                visible: header.markLabel !== "" || header.hasWatchExtras
                width: parent.width
                spacing: TvScale.px(16)
                Row {
                    objectName: "tvWatched"
                    visible: header.markLabel !== ""
                    spacing: TvScale.px(8)
                    height: Math.max(implicitHeight, watchExtraRow.height)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: header.markLabel
                    TvText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: header.markWatched ? "\u2714" : "\u231B"
                        font.pixelSize: TvScale.px(22)
                        color: Theme.c.success
                        Accessible.ignored: true
                    }
                    TvText {
                        objectName: "tvWatchedLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: header.markLabel
                        tvStyle: "tvLabel"
                        font.weight: 600
                        Accessible.ignored: true
                    }
                }
                Row {
                    id: watchExtraRow
                    spacing: TvScale.px(16)
                }
            }
            Item { width: 1; height: TvScale.px(14) }
            TvText {
                objectName: "tvDetailPlot"
                visible: header.plot !== ""
                width: parent.width
                text: header.plot
                tvStyle: "tvMuted"
                maximumLineCount: header.large ? 16 : 8
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            Repeater {
                model: header.facts
                Column {
                    required property var modelData
                    width: column.width
                    Item { width: 1; height: TvScale.px(8) }
                    TvText {
                        objectName: "tvDetailFact"
                        width: parent.width
                        textFormat: Text.StyledText
                        text: "<b><font color=\"" + Theme.c.text + "\">" + header.escaped(modelData.label) + ": </font></b>"
                              + header.escaped(modelData.value)
                        font.pixelSize: TvScale.px(16)
                        lineHeight: 1.35
                        color: Theme.c.textSecondary
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                }
            }
            Item { width: 1; height: TvScale.px(20) }
            Flow {
                id: actionFlow
                width: parent.width
                spacing: TvScale.px(12)
            }
            Item { width: 1; height: TvScale.px(16) }
            TvDetailRating {
                id: ratingRow
                width: parent.width
                rating: header.rating
            }
        }
    }

    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
    function keepFocusInView() {
        if (!header.visible || !header.Window.window)
            return
        const tile = TvFocusEngine.focusedTile(header)
        if (!tile)
            return
        for (let p = tile.parent; p; p = p.parent) {
            if (p === scroller) {
                TvReveal.reveal(tile)
                return
            }
        }
    }
}
