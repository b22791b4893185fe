import QtQuick
import QtQuick.Controls
import Vexo

// One episode: a 96 px card in a 104 px row with the thumbnail, its progress bar and watched
// badge, the label, meta line and plot, and the play icon. While picking it shows a check box.
Item {
    id: row
    required property var modelData
    property bool picking: false
    property bool holdable: false
    signal tapped(string id)
    signal held(string id)
    objectName: "episode" + modelData.id
    height: 104
    Accessible.role: Accessible.Button
    Accessible.name: modelData.label
    Accessible.selected: modelData.current

    Rectangle {
        id: card
        x: 12
        y: 4
        width: parent.width - 24
        height: 96
        radius: 10
        clip: true
        color: row.modelData.current ? Theme.alpha(Theme.c.accent, 0.18)
             : tap.pressed ? Theme.c.surfaceHigh : Theme.c.surface

        TapHandler {
            id: tap
            acceptedButtons: Qt.LeftButton
            onTapped: row.tapped(row.modelData.id)
            onLongPressed: if (row.holdable) row.held(row.modelData.id)
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: if (row.holdable) row.held(row.modelData.id)
        }

        CheckBox {
            id: pick
            objectName: "pick" + row.modelData.id
            visible: row.picking
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            checked: row.modelData.picked === true
            Accessible.name: row.modelData.label
            onToggled: row.tapped(row.modelData.id)
        }
        Rectangle {
            visible: row.modelData.current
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
                source: row.modelData.image || ""
                decodeWidth: 150
                fillMode: Image.PreserveAspectCrop
            }
            Rectangle {
                visible: row.modelData.fraction > 0
                anchors.bottom: parent.bottom
                width: parent.width * Math.min(1, row.modelData.fraction)
                height: 3
                color: Theme.c.accent
            }
            Rectangle {
                objectName: "watchedBadge"
                visible: row.modelData.watched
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
            width: play.x - x - 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label {
                objectName: "episodeLabel" + row.modelData.id
                width: parent.width
                text: row.modelData.label
                color: Theme.c.text
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            MetaWrap {
                objectName: "episodeMeta" + row.modelData.id
                width: parent.width
                texts: row.modelData.meta
                font.pixelSize: 12
                spacing: 10
                color: row.modelData.current ? Theme.c.accentText : Theme.c.textSecondary
            }
            Label {
                visible: text !== ""
                width: parent.width
                topPadding: 2
                text: row.modelData.plot
                color: Theme.c.textSecondary
                font.pixelSize: 12
                lineHeight: 1.3
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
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
