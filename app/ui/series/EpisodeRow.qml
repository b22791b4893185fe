import QtQuick
import QtQuick.Controls
import Vexo

// One episode: a 96 px card in a 104 px row with the thumbnail, its progress bar and watched
// badge, the label, meta line and plot, and the play icon. While picking it shows a check box.
Item {
    id: row
    // One row of the page model: id, label, meta, plot, image, fraction, watched, current, picked.
    property var episode: ({})
    readonly property string episodeId: episode.id || ""
    readonly property bool current: episode.current === true
    property bool picking: false
    property bool holdable: false
    // The series the episode belongs to, for its download button.
    property string seriesKey: ""
    signal tapped(string id)
    signal held(string id)
    objectName: "episode" + episodeId
    height: 104
    Accessible.role: Accessible.Button
    Accessible.name: episode.label || ""
    Accessible.selected: current

    Rectangle {
        id: card
        x: 12
        y: 4
        width: parent.width - 24
        height: 96
        radius: 10
        clip: true
        color: row.current ? Theme.alpha(Theme.c.accent, 0.18)
             : tap.pressed ? Theme.c.surfaceHigh : Theme.c.surface

        TapHandler {
            id: tap
            acceptedButtons: Qt.LeftButton
            onTapped: row.tapped(row.episodeId)
            onLongPressed: if (row.holdable) row.held(row.episodeId)
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: if (row.holdable) row.held(row.episodeId)
        }

        CheckBox {
            id: pick
            objectName: "pick" + row.episodeId
            visible: row.picking
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            checked: row.episode.picked === true
            Accessible.name: row.episode.label || ""
            onToggled: row.tapped(row.episodeId)
        }
        Rectangle {
            visible: row.current
            x: thumb.x
            width: 3
            height: parent.height
            color: Theme.c.accent
            z: 2
        }
        Item {
            id: thumb
            x: row.picking ? pick.width + 8 : 0
            width: 150
            height: parent.height
            Rectangle {
                anchors.fill: parent
                color: Theme.c.surfaceHigh
                ShellGlyph {
                    anchors.centerIn: parent
                    name: "movie"
                    size: 28
                    color: Theme.c.textMuted
                }
            }
            NetImage {
                anchors.fill: parent
                source: row.episode.image || ""
                decodeWidth: 150
                fillMode: Image.PreserveAspectCrop
            }
            Rectangle {
                visible: (row.episode.fraction || 0) > 0
                anchors.bottom: parent.bottom
                width: parent.width * Math.min(1, row.episode.fraction || 0)
                height: 3
                color: Theme.c.accent
            }
            Rectangle {
                objectName: "watchedBadge"
                visible: row.episode.watched === true
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 4
                width: 24
                height: 24
                radius: 12
                color: Theme.alpha("#000000", 0.6)
                Accessible.role: Accessible.Indicator
                Accessible.name: T.t("Watched", "İzlendi")
                ShellGlyph {
                    anchors.centerIn: parent
                    name: "check_circle"
                    size: 14
                    color: Theme.c.success
                }
            }
        }
        Column {
            x: thumb.x + thumb.width + 12
            width: offline.x - x - 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label {
                objectName: "episodeLabel" + row.episodeId
                width: parent.width
                text: row.episode.label || ""
                color: Theme.c.text
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            MetaWrap {
                objectName: "episodeMeta" + row.episodeId
                width: parent.width
                texts: row.episode.meta || []
                font.pixelSize: 12
                spacing: 10
                color: row.current ? Theme.c.accentText : Theme.c.textSecondary
            }
            Label {
                visible: text !== ""
                width: parent.width
                topPadding: 2
                text: row.episode.plot || ""
                color: Theme.c.textSecondary
                font.pixelSize: 12
                lineHeight: 1.3
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        OfflineButton {
            id: offline
            objectName: "offline" + row.episodeId
            anchors.right: play.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            compact: true
            visible: !row.picking
            itemKey: row.seriesKey
            episode: row.episode
        }
        ShellGlyph {
            id: play
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "play"
            size: 30
            color: Theme.c.accentText
        }
    }
}
