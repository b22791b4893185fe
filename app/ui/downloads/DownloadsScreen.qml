import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Downloads
import Vexo.Nav

// The Downloads page: the open account's copies by state, other accounts' and removed ones'.
FocusScope {
    id: screen
    objectName: "downloadsScreen"
    readonly property alias downloadsModel: page

    DownloadsScreenModel {
        id: page
        view: screen
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        ToolButton {
            id: back
            objectName: "downloadsBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 22
            ToolTip.text: T.t("Back", "Geri")
            ToolTip.visible: hovered
            onClicked: Nav.of(screen) && Nav.of(screen).maybePop()
        }
        Label {
            objectName: "downloadsTitle"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: queueButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: page.title
            font.pixelSize: 22
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            color: Theme.c.text
            Accessible.role: Accessible.Heading
        }
        Button {
            id: queueButton
            objectName: "downloadsQueue"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: !page.empty
            flat: true
            text: (page.queuePaused ? "\u25B6  " : "\u2016  ") + page.queueButtonText
            onClicked: page.toggleQueue()
        }
    }

    EmptyState {
        objectName: "downloadsEmpty"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.empty
        icon: "\u21E9"
        title: page.emptyTitle
        message: page.emptyMessage
    }

    ListView {
        id: list
        objectName: "downloadsList"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !page.empty
        clip: true
        model: page.rows
        spacing: 8
        leftMargin: 16
        rightMargin: 16
        bottomMargin: 16
        ScrollBar.vertical: ScrollBar {}
        readonly property real contentW: width - leftMargin - rightMargin

        header: Column {
            width: list.contentW
            spacing: 8
            bottomPadding: 8
            Rectangle {
                objectName: "downloadsInfo"
                width: parent.width
                height: info.implicitHeight + 24
                radius: 12
                color: Theme.c.surface
                Row {
                    id: info
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 12
                    Label {
                        text: "\u2714"
                        font.pixelSize: 22
                        color: Theme.c.accent
                    }
                    Column {
                        width: parent.width - 40
                        spacing: 4
                        Label {
                            width: parent.width
                            text: page.infoTitle
                            font.weight: Font.Bold
                            color: Theme.c.text
                            wrapMode: Text.Wrap
                        }
                        Label {
                            objectName: "downloadsInfoText"
                            width: parent.width
                            text: page.infoText
                            color: Theme.c.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
            Label {
                objectName: "downloadsHeldNote"
                visible: page.queuePaused
                width: parent.width
                text: page.heldNote
                color: Theme.c.warning
                wrapMode: Text.Wrap
            }
        }

        footer: Label {
            objectName: "downloadsFooter"
            width: list.contentW
            topPadding: 16
            text: page.footerText
            color: Theme.c.textMuted
            font.pixelSize: 12
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        delegate: Loader {
            id: line
            width: list.contentW
            required property string kind
            required property string key
            required property string text
            required property string title
            required property string sub
            required property string statusLine
            required property bool statusError
            required property string extra
            required property real fraction
            required property bool bar
            required property bool indeterminate
            required property string image
            required property bool watched
            required property bool playable
            required property bool showMove
            required property bool canUp
            required property bool canDown
            required property bool showPause
            required property bool showResume
            required property bool showRetry
            required property string downloadId
            required property string profileId
            required property string switchText
            objectName: line.key
            sourceComponent: kind === "header" ? headerLine : kind === "note" ? noteLine
                           : kind === "account" ? accountLine : downloadRow
        }
    }

    Component {
        id: headerLine
        Label {
            topPadding: 12
            text: parent.text
            font.pixelSize: 12
            font.weight: Font.Bold
            font.letterSpacing: 1.2
            color: Theme.c.accentText
            Accessible.role: Accessible.Heading
        }
    }
    Component {
        id: noteLine
        Label {
            text: parent.text
            color: Theme.c.textSecondary
            wrapMode: Text.Wrap
        }
    }
    Component {
        id: accountLine
        Item {
            implicitHeight: Math.max(accountName.implicitHeight, switchButton.implicitHeight)
            Label {
                id: accountName
                anchors.left: parent.left
                anchors.right: switchButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: parent.parent.text
                font.weight: Font.Bold
                color: Theme.c.text
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Button {
                id: switchButton
                objectName: "switch:" + parent.parent.profileId
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: parent.parent.switchText
                onClicked: page.switchTo(parent.parent.profileId)
            }
        }
    }
    Component {
        id: downloadRow
        Rectangle {
            id: card
            readonly property var d: parent
            implicitHeight: Math.max(thumb.height, texts.implicitHeight) + 24
            radius: 12
            color: tap.containsMouse && d.playable ? Theme.c.surfaceHigh : Theme.c.surface
            MouseArea {
                id: tap
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: card.d.playable ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: if (card.d.playable) page.play(card.d.downloadId)
            }
            NetImage {
                id: thumb
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 96
                height: 54
                radius: 6
                source: card.d.image
                decodeWidth: 192
                fillMode: Image.PreserveAspectCrop
                WatchedBadge {
                    objectName: "watched:" + card.d.downloadId
                    visible: card.d.watched
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 3
                    Accessible.name: T.t("Watched", "İzlendi")
                }
            }
            Column {
                id: texts
                anchors.left: thumb.right
                anchors.leftMargin: 12
                anchors.right: buttons.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Label {
                    width: parent.width
                    text: card.d.title
                    font.weight: Font.Bold
                    color: Theme.c.text
                    elide: Text.ElideRight
                }
                Label {
                    width: parent.width
                    visible: card.d.sub.length > 0
                    text: card.d.sub
                    color: Theme.c.textSecondary
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "status:" + card.d.downloadId
                    width: parent.width
                    text: card.d.statusLine
                    color: card.d.statusError ? Theme.c.danger : Theme.c.textSecondary
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
                Label {
                    width: parent.width
                    visible: card.d.extra.length > 0
                    text: card.d.extra
                    color: Theme.c.accentText
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
                ProgressBar {
                    objectName: "bar:" + card.d.downloadId
                    visible: card.d.bar
                    width: parent.width
                    from: 0
                    to: 1
                    value: card.d.fraction
                    indeterminate: card.d.indeterminate
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                RowButton {
                    name: "up"; glyph: "\u2191"; shown: card.d.showMove; enabled: card.d.canUp
                    tip: T.t("Move up", "Yukarı taşı"); onClicked: page.moveUp(card.d.downloadId)
                }
                RowButton {
                    name: "down"; glyph: "\u2193"; shown: card.d.showMove; enabled: card.d.canDown
                    tip: T.t("Move down", "Aşağı taşı"); onClicked: page.moveDown(card.d.downloadId)
                }
                RowButton {
                    name: "pause"; glyph: "\u2016"; shown: card.d.showPause
                    tip: T.t("Pause", "Duraklat"); onClicked: page.pause(card.d.downloadId)
                }
                RowButton {
                    name: "resume"; glyph: "\u25B6"; shown: card.d.showResume
                    tip: T.t("Resume", "Devam ettir"); onClicked: page.resume(card.d.downloadId)
                }
                RowButton {
                    name: "retry"; glyph: "\u21BA"; shown: card.d.showRetry
                    tip: T.t("Retry upload", "Yüklemeyi yeniden dene"); onClicked: page.retry(card.d.downloadId)
                }
                RowButton {
                    name: "play"; glyph: "\u25B6"; shown: card.d.playable
                    tip: T.t("Play", "Oynat"); onClicked: page.play(card.d.downloadId)
                }
                RowButton {
                    name: "delete"; glyph: "\u2716"; shown: true
                    tip: T.t("Delete", "Sil"); onClicked: page.remove(card.d.downloadId)
                }
            }
        }
    }

    component RowButton: ToolButton {
        property string name
        property string glyph
        property string tip
        property bool shown: true
        objectName: name + ":" + parent.parent.d.downloadId
        visible: shown
        text: glyph
        font.pixelSize: 18
        ToolTip.text: tip
        ToolTip.visible: hovered
        Accessible.name: tip
    }
}
