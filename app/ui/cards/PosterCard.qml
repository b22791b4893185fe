import QtQuick
import QtQuick.Controls
import Vexo

// A movie or series: the poster with its marks laid over it. Fills the size its parent gives it.
CardShell {
    id: card
    objectName: "posterCard"
    property var info: null
    property real decodeWidth: width
    property var progress: undefined
    property string subtitle: ""
    readonly property bool titled: info ? info.showTitles : false
    readonly property bool hasBand: titled || subtitle !== ""
    readonly property bool progressShown: info ? Cards.showsProgress(progress, info.mark) : false
    readonly property var badgeBox: Cards.watchBadgeMargins(info ? info.favourite : false)
    label: info ? info.label : ""

    NetImage {
        id: picture
        objectName: "posterPicture"
        anchors.fill: parent
        source: card.info ? card.info.pictureUrl : ""
        decodeWidth: card.decodeWidth
        fillMode: Image.PreserveAspectCrop
        radius: card.radius
        placeholder: Component {
            TextPoster { text: card.info ? card.info.title : "" }
        }
        Accessible.ignored: true
    }

    Rectangle {
        id: band
        objectName: "posterBand"
        visible: card.hasBand
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: bandColumn.implicitHeight + 18 + 6
        radius: card.radius
        Accessible.ignored: true
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.alpha(Theme.c.scrim, 0) }
            GradientStop { position: 0.45; color: Theme.c.scrim }
            GradientStop { position: 1.0; color: Theme.c.scrim }
        }
        Column {
            id: bandColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            anchors.bottomMargin: 6
            Text {
                visible: card.titled
                width: parent.width
                text: card.info ? card.info.title : ""
                color: Theme.c.onScrim
                font.pixelSize: 12
                font.weight: Font.DemiBold
                lineHeight: 1.15
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                visible: card.titled && card.info && card.info.year > 0
                text: card.info ? String(card.info.year) : ""
                color: Theme.alpha(Theme.c.onScrim, 0.8)
                font.pixelSize: 11
            }
            Text {
                objectName: "posterSubtitle"
                visible: card.subtitle !== ""
                width: parent.width
                text: card.subtitle
                color: Theme.c.onScrim
                font.pixelSize: 11
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    // Inset so the ends stay inside the rounded corners.
    Rectangle {
        id: bar
        objectName: "posterProgress"
        visible: card.progressShown
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        height: 3
        radius: 1.5
        color: Theme.c.scrim
        Accessible.ignored: true
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, Number(card.progress) || 0))
            height: parent.height
            radius: parent.radius
            color: Theme.c.accent
        }
    }

    LangBadge {
        objectName: "posterLang"
        anchors.top: parent.top
        anchors.right: parent.right
        info: card.info
        size: 20
    }

    FavMark {
        objectName: "posterFav"
        visible: card.info ? card.info.favourite : false
        x: 4
        y: 4
        size: 14
    }

    // Shrunk to fit its box, never enlarged.
    Item {
        id: markBox
        objectName: "posterMarkBox"
        visible: card.info ? card.info.markShown : false
        x: card.badgeBox.left
        y: card.badgeBox.top
        width: Math.max(0, card.width - card.badgeBox.left - card.badgeBox.right)
        height: Math.max(0, card.height - y)
        WatchMarkBadge {
            id: markBadge
            mark: card.info ? card.info.mark : null
            transformOrigin: Item.TopLeft
            scale: implicitWidth > 0 ? Math.min(1, markBox.width / implicitWidth, markBox.height / Math.max(1, implicitHeight)) : 1
        }
    }

    SelectedOverlay {
        objectName: "posterSelected"
        visible: card.selected
        anchors.fill: parent
        size: 30
    }
}
