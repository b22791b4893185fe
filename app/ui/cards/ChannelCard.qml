import QtQuick
import QtQuick.Controls
import Vexo

// A live channel: its logo on a plate, the quality badge when it has several, the name under it.
CardShell {
    id: card
    objectName: "channelCard"
    property var info: null
    property real decodeWidth: width
    // The user's text scaling of the name.
    property real textScale: 1
    readonly property int qualities: info ? info.qualityCount : 0
    readonly property bool badged: qualities >= 2
    label: info ? info.label : ""

    Rectangle {
        id: plate
        objectName: "channelPlate"
        x: 4
        y: 4
        width: card.width - 8
        height: Math.max(0, card.height - 4 - nameBox.height)
        radius: 6
        color: Theme.c.logoPlate
        Accessible.ignored: true
        readonly property rect logoBox: Cards.logoBox(width, height, card.badged)
        readonly property rect badgeBox: Cards.badgeRect(width, height)

        NetImage {
            id: logo
            objectName: "channelLogo"
            x: plate.logoBox.x
            y: plate.logoBox.y
            width: plate.logoBox.width
            height: plate.logoBox.height
            source: card.info ? card.info.pictureUrl : ""
            decodeWidth: card.decodeWidth
            fillMode: Image.PreserveAspectFit
            placeholder: Component {
                Item {
                    Text {
                        objectName: "channelInitials"
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width)
                        text: card.info ? card.info.initials : ""
                        color: "#94a3b8"
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 6
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }
        }

        Rectangle {
            id: badge
            objectName: "channelQualityBadge"
            visible: card.badged
            x: plate.badgeBox.x
            y: plate.badgeBox.y
            width: plate.badgeBox.width
            height: plate.badgeBox.height
            radius: 4
            color: Theme.c.scrim
            clip: true
            Row {
                anchors.centerIn: parent
                spacing: 2
                readonly property real fit: Math.min(1, (badge.width - 7) / Math.max(1, implicitWidth),
                                                        (badge.height - 2) / Math.max(1, implicitHeight))
                scale: fit
                // The layers glyph: two stacked sheets.
                Item {
                    width: 12
                    height: 12
                    anchors.verticalCenter: parent.verticalCenter
                    Rectangle { x: 3; y: 1; width: 8; height: 7; radius: 1.5; color: "transparent"; border.width: 1.2; border.color: Theme.c.onScrim }
                    Rectangle { x: 1; y: 4; width: 8; height: 7; radius: 1.5; color: Theme.c.onScrim }
                }
                Text {
                    text: String(card.qualities)
                    color: Theme.c.onScrim
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    lineHeight: 1.1
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            // The quality text on hover only: taps and long presses go to the card.
            HoverHandler { id: badgeHover }
            ToolTip.visible: badgeHover.hovered
            ToolTip.delay: 600
            ToolTip.text: card.info ? card.info.qualityText : ""
        }
    }

    Item {
        id: nameBox
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Cards.nameHeight(card.textScale) + 4 + 6
        Accessible.ignored: true
        Text {
            objectName: "channelName"
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            anchors.topMargin: 4
            anchors.bottomMargin: 6
            text: card.info ? card.info.displayName : ""
            color: Theme.c.text
            font.pixelSize: 11 * card.textScale
            font.weight: Font.Medium
            // Every line takes exactly the strut's height, whatever glyphs it holds.
            lineHeightMode: Text.FixedHeight
            lineHeight: 11 * card.textScale * 1.15
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    FavMark {
        visible: card.info ? card.info.favourite : false
        x: 7
        y: 7
        size: 12
    }
    SelectedOverlay {
        visible: card.selected
        anchors.fill: parent
        size: 26
    }
}
