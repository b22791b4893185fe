import QtQuick
import Vexo

// The TV multiview page: the tiles at their layout's places, the name chips, the note and the
// hint bar with the connections counter, all bound to the page's view-model (`model`, a
// TvMultiviewModel). The page's own focus item takes every key and hands it to the model.
FocusScope {
    id: page
    objectName: "tvMultiviewScreen"
    property QtObject model: null
    readonly property var m: model
    readonly property bool ready: m !== null
    readonly property int rev: ready ? m.revision : 0

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    Item {
        id: keys
        objectName: "tv-multiview"
        anchors.fill: parent
        focus: true
        activeFocusOnTab: false
        Keys.onPressed: (event) => {
            if (page.ready)
                event.accepted = page.m.key(event.key, event.isAutoRepeat ? 1 : 0)
        }
        Keys.onReleased: (event) => {
            // The key-up of an auto-repeat pair is not a release.
            if (page.ready && !event.isAutoRepeat)
                event.accepted = page.m.key(event.key, 2)
        }
    }

    Repeater {
        model: 4
        TvMultiviewTile {
            required property int index
            tileIndex: index
            pageModel: page.m
            revision: page.rev
            areaWidth: page.width
            areaHeight: page.height
        }
    }

    // The bottom area: the note, then the hints and the counter; never takes pointer input.
    Column {
        id: bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: TvScale.px(64)
        anchors.rightMargin: TvScale.px(64)
        anchors.bottomMargin: TvScale.px(36)
        spacing: TvScale.px(12)
        enabled: false

        Rectangle {
            objectName: "tvMvNote"
            visible: page.ready && page.m.note !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(noteText.implicitWidth + TvScale.px(40), bottom.width)
            height: noteText.implicitHeight + TvScale.px(24)
            radius: TvScale.px(12)
            color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.85)
            Accessible.role: Accessible.AlertMessage
            Accessible.name: noteText.text
            TvText {
                id: noteText
                anchors.centerIn: parent
                width: Math.min(implicitWidth, bottom.width - TvScale.px(40))
                horizontalAlignment: Text.AlignHCenter
                text: page.ready ? page.m.note : ""
                color: Theme.c.onScrim
            }
        }

        Rectangle {
            objectName: "tvMvHints"
            anchors.horizontalCenter: parent.horizontalCenter
            width: hintRow.implicitWidth + TvScale.px(36)
            height: hintRow.implicitHeight + TvScale.px(20)
            radius: TvScale.px(24)
            color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.75)
            opacity: page.ready && page.m.chromeVisible ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
            Row {
                id: hintRow
                anchors.centerIn: parent
                spacing: TvScale.px(18)
                TvKeyHintBar {
                    hints: page.ready ? page.m.hints : []
                    color: Theme.c.onScrim
                }
                TvText {
                    objectName: "tvMvConnections"
                    visible: page.ready && page.m.connections !== ""
                    text: page.ready ? page.m.connections : ""
                    tvStyle: "tvCaption"
                    color: page.ready && page.m.atLimit ? "#EAB308" : Theme.c.textSecondary
                }
            }
        }
    }

    // The PIN cover.
    Rectangle {
        anchors.fill: parent
        color: "black"
        visible: page.ready && page.m.askingPin
    }

    Component.onCompleted: Qt.callLater(() => { if (page.ready) page.m.firstFrame() })
}
