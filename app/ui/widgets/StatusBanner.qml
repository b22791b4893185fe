import QtQuick
import QtQuick.Controls.impl
import Vexo

// A problem reported above a screen's content: a card with a coloured start edge. From 560 px
// the actions sit inline after the text, below that under it, at the end edge.
Item {
    id: banner
    enum Tone { Warn, Bad }

    property string icon
    property string title
    property string message
    property int tone: StatusBanner.Tone.Warn
    // Views, usually flat buttons with a 20 px icon.
    default property alias actions: actionBox.data

    readonly property color toneColor: tone === StatusBanner.Tone.Bad ? Theme.c.danger : Theme.c.warning
    readonly property bool wide: width >= 560
    readonly property bool hasActions: actionBox.children.length > 0
    readonly property real innerWidth: width - 24 - 15 - 8
    readonly property real textWidth: innerWidth - 22 - 12 - (wide && hasActions ? actionBox.rowWidth + 8 : 0)

    implicitWidth: 600
    implicitHeight: card.height + 8

    Accessible.role: Accessible.AlertMessage
    Accessible.name: (title.length > 0 ? title + ". " : "") + message

    Rectangle {
        id: card
        objectName: "statusBannerCard"
        x: 12
        y: 4
        width: banner.width - 24
        height: Math.max(body.height, 24) + 16 + (!banner.wide && banner.hasActions ? actionBox.height + 8 : 0)
        radius: 10
        color: Theme.c.surfaceHigh

        // The start edge in the tone colour, cut by the rounded corners.
        Rectangle {
            width: 13
            height: parent.height
            radius: 10
            color: banner.toneColor
        }
        Rectangle {
            x: 3
            width: parent.width - 3
            height: parent.height
            radius: 10
            color: Theme.c.surfaceHigh
        }

        Loader {
            id: iconView
            objectName: "statusBannerIcon"
            x: 15
            y: 8 + 2
            active: banner.icon.length > 0
            sourceComponent: banner.icon.indexOf(":") >= 0 || banner.icon.indexOf("/") >= 0 ? iconPicture : iconGlyph
        }

        Column {
            id: body
            x: 15 + 22 + 12
            y: 8
            width: banner.textWidth
            spacing: 2
            Text {
                objectName: "statusBannerTitle"
                width: parent.width
                visible: banner.title.length > 0
                text: banner.title
                color: Theme.c.text
                font.pixelSize: 14
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "statusBannerMessage"
                width: parent.width
                text: banner.message
                color: banner.title.length > 0 ? Theme.c.textSecondary : Theme.c.text
                font.pixelSize: 13
                lineHeight: 1.3
                wrapMode: Text.Wrap
            }
        }

        Flow {
            id: actionBox
            objectName: "statusBannerActions"
            readonly property real rowWidth: {
                var w = 0
                for (var i = 0; i < children.length; ++i)
                    w += children[i].implicitWidth + (i > 0 ? spacing : 0)
                return w
            }
            spacing: 8
            layoutDirection: banner.wide ? Qt.LeftToRight : Qt.RightToLeft
            width: banner.wide ? rowWidth : card.width - 15 - 8
            x: banner.wide ? card.width - 8 - width : 15
            y: banner.wide ? (card.height - height) / 2 : body.y + Math.max(body.height, 24) + 8
        }
    }

    Component {
        id: iconGlyph
        Text {
            text: banner.icon
            color: banner.toneColor
            font.pixelSize: 22
            height: 22
            verticalAlignment: Text.AlignVCenter
        }
    }
    Component {
        id: iconPicture
        IconImage {
            source: banner.icon
            sourceSize: Qt.size(22, 22)
            color: banner.toneColor
        }
    }
}
