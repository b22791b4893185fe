import QtQuick
import Vexo

// An inline notice: a warning-coloured edge, an icon, a title and a text, and actions beside it,
// or below it (indented under the text) when it has less than 640 wide.
Item {
    id: banner
    property string icon: "\u26A0"
    property string title: ""
    property string text: ""
    property list<Item> actions
    readonly property bool stacked: actions.length > 0 && width < TvScale.px(640)
    readonly property real padX: TvScale.px(16)
    readonly property real padY: TvScale.px(12)

    implicitWidth: TvScale.px(640)
    implicitHeight: box.height + TvScale.px(12)
    // Announced when it changes.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text !== "" ? title + ". " + text : title

    function placeActions() {
        for (let i = 0; i < actions.length; ++i)
            actions[i].parent = stacked ? below : beside
    }
    onStackedChanged: placeActions()
    onActionsChanged: placeActions()
    Component.onCompleted: placeActions()

    Rectangle {
        id: box
        objectName: "tvBannerBox"
        width: banner.width
        height: Math.max(head.height, beside.height) + (banner.stacked ? TvScale.px(8) + below.height : 0) + 2 * banner.padY
        color: Theme.c.surfaceHigh
        radius: TvScale.px(12)
        TvSurface.color: color

        Rectangle {
            width: 3
            height: parent.height
            color: Theme.c.warning
            radius: 1.5
        }

        Row {
            id: head
            x: banner.padX + 3
            y: banner.padY
            width: (banner.stacked ? box.width : beside.x - TvScale.px(12)) - x - banner.padX
            spacing: TvScale.px(14)
            Text {
                id: glyph
                text: banner.icon
                color: Theme.c.warning
                font.pixelSize: TvScale.px(28)
                Accessible.ignored: true
            }
            Column {
                width: head.width - glyph.width - head.spacing
                spacing: TvScale.px(2)
                TvText {
                    width: parent.width
                    text: banner.title
                    tvStyle: "tvLabel"
                    font.weight: 700
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
                TvText {
                    visible: banner.text !== ""
                    width: parent.width
                    text: banner.text
                    tvStyle: "tvSecondary"
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
            }
        }

        Row {
            id: beside
            objectName: "tvBannerBeside"
            x: box.width - banner.padX - width
            y: banner.padY + Math.max(0, (head.height - height) / 2)
            spacing: TvScale.px(12)
        }

        Flow {
            id: below
            objectName: "tvBannerBelow"
            x: banner.padX + 3 + TvScale.px(42)
            y: banner.padY + head.height + TvScale.px(8)
            width: box.width - x - banner.padX
            spacing: TvScale.px(12)
        }
    }
}
