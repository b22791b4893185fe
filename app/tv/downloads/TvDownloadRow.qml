import QtQuick
import Vexo

// One line of the TV downloads list: a section header (with its hint), an account line, a
// download's tile (picture, title, sub line, status, progress bar, and the play icon or the
// download's mark), or a recording's (live-TV icon or record dot, channel, time line, status,
// play icon). `tile` is the focus node of a download or recording line.
Item {
    id: line
    // The line's roles, set by the list from its model (a progress report sets only its own).
    required property string kind
    required property string key
    required property string text
    required property string hint
    required property string title
    required property string sub
    required property string image
    required property string status
    required property bool failed
    required property bool bar
    required property real progress
    required property bool indeterminate
    required property bool playable
    required property bool watched
    required property string markState
    required property string markText
    required property bool recording
    required property string spoken
    readonly property bool isRecording: kind === "recording"
    readonly property Item tile: kind === "row" || isRecording ? rowTile : null

    signal activated(string key)
    signal options(string key)
    signal rowFocused(string key)

    implicitHeight: kind === "header" ? headerColumn.implicitHeight
                  : kind === "account" ? accountText.implicitHeight + TvScale.px(6)
                  : rowTile.height + TvScale.px(8)
    height: implicitHeight

    Column {
        id: headerColumn
        visible: line.kind === "header"
        width: line.width
        topPadding: TvScale.px(10)
        bottomPadding: TvScale.px(8)
        TvText {
            objectName: "tvDownloadsHeader"
            width: parent.width
            tvStyle: "tvCaption"
            font.weight: 700
            font.letterSpacing: 0.8
            text: line.kind === "header" ? line.text : ""
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Item { width: 1; height: TvScale.px(4); visible: line.hint !== "" }
        TvText {
            visible: line.hint !== ""
            width: parent.width
            tvStyle: "tvSecondary"
            wrapMode: Text.Wrap
            text: line.hint
        }
    }

    TvText {
        id: accountText
        objectName: "tvDownloadsAccount"
        visible: line.kind === "account"
        width: line.width
        tvStyle: "tvLabel"
        font.weight: 600
        elide: Text.ElideRight
        text: line.kind === "account" ? line.text : ""
    }

    TvFocusable {
        id: rowTile
        readonly property string rowKey: line.key
        objectName: line.isRecording ? "tvRecordingRow-" + line.key.substring(4) : "tvDownloadRow-" + line.key
        visible: line.kind === "row" || line.isRecording
        enabled: visible
        x: TvScale.px(4)
        width: line.width - TvScale.px(8)
        height: rowContent.implicitHeight + 2 * TvScale.px(10)
        radius: 8
        focusScale: 1.01
        longPressable: true
        text: line.spoken
        onSelect: line.activated(line.key)
        onLongPress: line.options(line.key)
        onFocusedChanged: if (focused) line.rowFocused(line.key)

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: rowTile.focused ? Theme.c.surfaceHigh : Theme.c.surface

            Row {
                id: rowContent
                x: TvScale.px(10)
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 2 * TvScale.px(10)
                spacing: TvScale.px(16)

                Item {
                    width: TvScale.px(128)
                    height: TvScale.px(72)
                    anchors.verticalCenter: parent.verticalCenter
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        clip: true
                        color: Theme.c.surfaceHigher
                        TvImage {
                            visible: !line.isRecording
                            anchors.fill: parent
                            url: line.isRecording ? "" : line.image
                        }
                        // A live-TV set: the screen with its stand.
                        Item {
                            objectName: "tvRecordingIcon-" + line.key
                            visible: line.isRecording && !line.recording
                            anchors.centerIn: parent
                            width: TvScale.px(34)
                            height: TvScale.px(28)
                            Rectangle {
                                width: parent.width
                                height: TvScale.px(22)
                                radius: TvScale.px(3)
                                color: "transparent"
                                border.width: TvScale.px(2)
                                border.color: Theme.c.textSecondary
                            }
                            Rectangle {
                                anchors.horizontalCenter: parent.horizontalCenter
                                anchors.bottom: parent.bottom
                                width: parent.width * 0.5
                                height: TvScale.px(3)
                                radius: height / 2
                                color: Theme.c.textSecondary
                            }
                        }
                        Rectangle {
                            objectName: "tvRecordingDot-" + line.key
                            visible: line.isRecording && line.recording
                            anchors.centerIn: parent
                            width: TvScale.px(34) * 0.6
                            height: width
                            radius: width / 2
                            color: Theme.c.danger
                        }
                    }
                    Rectangle {
                        objectName: "tvDownloadWatched"
                        visible: line.watched
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: TvScale.px(4)
                        width: TvScale.px(20)
                        height: width
                        radius: width / 2
                        color: Theme.c.accent
                        Accessible.role: Accessible.StaticText
                        Accessible.name: T.t("Watched", "İzlendi")
                        Text {
                            anchors.centerIn: parent
                            text: "\u2714"
                            color: Theme.c.onAccent
                            font.pixelSize: TvScale.px(12)
                            Accessible.ignored: true
                        }
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: rowContent.width - TvScale.px(128) - end.width - 2 * rowContent.spacing + TvScale.px(4)
                    TvText {
                        width: parent.width
                        tvStyle: "tvLabel"
                        font.weight: 600
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: line.title
                    }
                    TvText {
                        visible: line.sub !== ""
                        width: parent.width
                        tvStyle: "tvCaption"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: line.sub
                    }
                    Item { width: 1; height: TvScale.px(4) }
                    TvText {
                        objectName: "tvDownloadStatus-" + line.key
                        width: parent.width
                        tvStyle: "tvCaption"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: line.failed ? Theme.c.danger : Theme.c.textSecondary
                        text: line.status
                    }
                    Item { width: 1; height: TvScale.px(6); visible: line.bar }
                    Rectangle {
                        id: track
                        objectName: "tvDownloadBar-" + line.key
                        visible: line.bar
                        width: parent.width
                        height: TvScale.px(4)
                        radius: height / 2
                        color: Theme.c.surfaceHigher
                        clip: true
                        Rectangle {
                            visible: !line.indeterminate
                            width: track.width * Math.max(0, Math.min(1, line.progress))
                            height: parent.height
                            radius: parent.radius
                            color: Theme.c.accent
                        }
                        Rectangle {
                            id: sweep
                            visible: line.indeterminate
                            width: track.width * 0.3
                            height: parent.height
                            radius: parent.radius
                            color: Theme.c.accent
                            NumberAnimation on x {
                                running: line.indeterminate && line.visible
                                loops: Animation.Infinite
                                from: -sweep.width
                                to: track.width
                                duration: 1200
                            }
                        }
                    }
                }
                Item {
                    id: end
                    width: TvScale.px(34)
                    height: TvScale.px(34)
                    anchors.verticalCenter: parent.verticalCenter
                    Rectangle {
                        objectName: "tvDownloadPlay-" + line.key
                        visible: line.playable
                        anchors.fill: parent
                        radius: width / 2
                        color: "transparent"
                        border.width: TvScale.px(2)
                        border.color: rowTile.focused ? Theme.c.accent : Theme.c.textSecondary
                        Text {
                            anchors.centerIn: parent
                            anchors.horizontalCenterOffset: TvScale.px(1)
                            text: "\u25B6"
                            color: rowTile.focused ? Theme.c.accent : Theme.c.textSecondary
                            font.pixelSize: TvScale.px(15)
                            Accessible.ignored: true
                        }
                    }
                    TvDownloadMark {
                        visible: !line.playable && !line.isRecording && shown
                        anchors.centerIn: parent
                        state_: line.markState
                        progress: line.progress
                        label: line.markText
                    }
                }
            }
        }
    }
}
