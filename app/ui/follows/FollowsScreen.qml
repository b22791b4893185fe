import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Home
import Vexo.Nav
import Vexo.Shell

// The follows page: followed series (open, unfollow) and upcoming programme reminders (remove).
FocusScope {
    id: screen
    objectName: "followsScreen"
    readonly property alias followsModel: follows

    FollowsModel {
        id: follows
        view: screen
    }
    CatalogStateModel {
        id: catalogState
        status: follows.catalogStatus === 1 ? 1 : 0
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
            objectName: "followsBack"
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
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: T.t("Following", "Takip Ettiklerim")
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.c.text
            Accessible.role: Accessible.Heading
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        CatalogStateView {
            anchors.fill: parent
            visible: !follows.hasUser
            model: catalogState
        }

        EmptyState {
            objectName: "followsEmpty"
            anchors.fill: parent
            visible: follows.hasUser && follows.series.length === 0 && follows.reminders.length === 0
            icon: "\u2606"
            message: T.t("Nothing followed yet.\nFollow a series with the bell on its page, or a program from the program guide while watching live TV.",
                         "Henüz takip yok.\nDizi sayfasındaki zil ile diziyi, canlı yayındaki program rehberinden programı takip edebilirsiniz.")
        }

        Flickable {
            id: flick
            objectName: "followsList"
            anchors.fill: parent
            visible: follows.hasUser && (follows.series.length > 0 || follows.reminders.length > 0)
            clip: true
            contentHeight: column.height + 24
            Column {
                id: column
                width: flick.width
                SectionHeader {
                    visible: follows.series.length > 0
                    text: follows.seriesHeader
                }
                Repeater {
                    model: follows.series
                    FollowRow {
                        required property var modelData
                        required property int index
                        objectName: "followSeries_" + modelData.id
                        width: column.width
                        glyph: "video_library"
                        title: modelData.title
                        subtitle: modelData.subtitle
                        actionTip: T.t("Unfollow", "Takibi bırak")
                        actionGlyph: "remove_circle"
                        onTapped: follows.openSeries(index)
                        onActionTriggered: follows.unfollow(index)
                    }
                }
                SectionHeader {
                    visible: follows.reminders.length > 0
                    text: follows.remindersHeader
                }
                Repeater {
                    model: follows.reminders
                    FollowRow {
                        required property var modelData
                        required property int index
                        objectName: "followReminder_" + modelData.id
                        width: column.width
                        glyph: "live_tv"
                        title: modelData.title
                        subtitle: modelData.subtitle
                        actionTip: T.t("Remove reminder", "Hatırlatmayı kaldır")
                        actionGlyph: "close"
                        onActionTriggered: follows.removeReminder(index)
                    }
                }
            }
        }
    }

    component SectionHeader: Label {
        leftPadding: 16
        rightPadding: 16
        topPadding: 16
        bottomPadding: 4
        font.pixelSize: 12
        font.weight: Font.Bold
        color: Theme.c.accentText
        Accessible.role: Accessible.Heading
        height: visible ? implicitHeight : 0
    }

    component FollowRow: ItemDelegate {
        id: rowItem
        property string glyph
        property string title
        property string subtitle
        property string actionTip
        property string actionGlyph
        signal tapped()
        signal actionTriggered()
        height: 64
        onClicked: rowItem.tapped()
        contentItem: Item {
            ShellGlyph {
                id: lead
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                name: rowItem.glyph
                size: 24
                color: Theme.c.textSecondary
            }
            Column {
                anchors.left: lead.right
                anchors.leftMargin: 16
                anchors.right: actionButton.left
                anchors.verticalCenter: parent.verticalCenter
                Label {
                    width: parent.width
                    text: rowItem.title
                    font.pixelSize: 15
                    elide: Text.ElideRight
                    color: Theme.c.text
                }
                Label {
                    width: parent.width
                    text: rowItem.subtitle
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    color: Theme.c.textMuted
                }
            }
            ToolButton {
                id: actionButton
                objectName: rowItem.objectName + "_action"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                ToolTip.text: rowItem.actionTip
                ToolTip.visible: hovered
                Accessible.name: rowItem.actionTip
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    ShellGlyph {
                        anchors.centerIn: parent
                        name: rowItem.actionGlyph
                        size: 22
                        color: Theme.c.textSecondary
                    }
                }
                onClicked: rowItem.actionTriggered()
            }
        }
    }
}
