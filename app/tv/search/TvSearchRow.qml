import QtQuick
import Vexo

// One hit: picture, name, year and watch mark in a tile; OK opens it with its section's hits.
Item {
    id: row
    property var vm: null
    property var entry: null
    readonly property string itemKey: entry ? entry.itemKey : ""
    readonly property int section: entry ? entry.section : 0
    readonly property bool live: section === 0

    height: TvScale.px(64) + TvScale.px(6)

    TvFocusable {
        id: tile
        objectName: "tvSearchHit." + row.itemKey
        // Room on the left for the focus frame inside the clipping list.
        x: 6
        width: row.width - 6 - TvScale.px(8)
        height: TvScale.px(64)
        radius: 8
        focusScale: 1.01
        text: row.entry ? row.entry.spoken : ""
        onSelect: if (row.vm && row.entry) row.vm.open(row.entry.section, row.entry.hitIndex)

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: tile.focused ? Theme.c.surfaceHigh : Theme.c.surface
            Row {
                anchors.fill: parent
                anchors.leftMargin: TvScale.px(10)
                anchors.rightMargin: TvScale.px(10)
                anchors.topMargin: TvScale.px(6)
                anchors.bottomMargin: TvScale.px(6)
                spacing: 0
                Rectangle {
                    id: pictureBox
                    width: row.live ? TvScale.px(76) : TvScale.px(36)
                    height: TvScale.px(52)
                    anchors.verticalCenter: parent.verticalCenter
                    radius: TvScale.px(6)
                    color: row.live ? Theme.c.logoPlate : Theme.c.surfaceHigher
                    clip: true
                    TvImage {
                        id: picture
                        objectName: "tvSearchPicture"
                        anchors.fill: parent
                        anchors.margins: row.live ? TvScale.px(3) : 0
                        url: row.entry ? row.entry.picture : ""
                        fit: row.live ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                        decodeWidth: TvScale.px(76)
                        opacity: picture.ready ? 1 : 0
                    }
                }
                Item { width: TvScale.px(14); height: 1 }
                TvText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - pictureBox.width - TvScale.px(14) - tail.width
                    text: row.entry ? row.entry.text : ""
                    tvStyle: "tvLabel"
                    font.weight: 600
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }
                Row {
                    id: tail
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 0
                    TvText {
                        objectName: "tvSearchYear"
                        visible: text !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.entry ? row.entry.year : ""
                        tvStyle: "tvCaption"
                        Accessible.ignored: true
                    }
                    Item {
                        visible: watchedMark.visible || watchCount.visible
                        width: TvScale.px(10)
                        height: 1
                    }
                    Rectangle {
                        id: watchedMark
                        objectName: "tvWatchedMark"
                        visible: row.entry ? row.entry.watched : false
                        anchors.verticalCenter: parent.verticalCenter
                        width: TvScale.px(20)
                        height: width
                        radius: width / 2
                        color: Theme.c.success
                        Text {
                            anchors.centerIn: parent
                            text: "\u2713"
                            font.pixelSize: TvScale.px(14)
                            font.bold: true
                            color: Theme.c.onAccent
                        }
                        Accessible.ignored: true
                    }
                    TvText {
                        id: watchCount
                        objectName: "tvWatchedCount"
                        visible: !watchedMark.visible && text !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.entry ? row.entry.watchCount : ""
                        tvStyle: "tvCaption"
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
