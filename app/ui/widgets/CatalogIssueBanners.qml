import QtQuick
import Vexo
import QtQuick.Controls

// The banners above a catalog: the account's problem and the saved list after a failed update.
Column {
    id: root
    objectName: "catalogIssueBanners"
    // A CatalogIssueBannersModel.
    property var model: null
    property color surfaceHigh: Theme.c.surfaceHigh
    property color danger: Theme.c.danger
    property color warning: Theme.c.warning
    property color textColor: Theme.c.text
    property color textSecondary: Theme.c.textSecondary
    property color accentText: Theme.c.accentText
    spacing: 0

    component Banner: Item {
        id: banner
        property color tone
        property string icon
        property string title
        property string message
        property string actionText
        signal action()
        width: root.width
        implicitHeight: card.height + 8
        readonly property bool wide: width - 24 >= 560

        Rectangle {
            id: card
            x: 12
            y: 4
            width: parent.width - 24
            height: content.implicitHeight + 16
            radius: 10
            color: root.surfaceHigh
            clip: true
            Accessible.role: Accessible.AlertMessage
            Accessible.name: banner.title.length ? banner.title + ". " + banner.message : banner.message

            Rectangle { width: 3; height: parent.height; color: banner.tone }

            Item {
                id: content
                x: 15
                y: 8
                width: parent.width - 23
                implicitHeight: banner.wide ? Math.max(textBlock.implicitHeight, button.implicitHeight)
                                            : textBlock.implicitHeight + button.implicitHeight + 4

                ShellGlyph {
                    id: glyph
                    y: 2
                    name: banner.icon
                    size: 22
                    color: banner.tone
                }
                Column {
                    id: textBlock
                    x: glyph.width + 12
                    width: (banner.wide ? content.width - button.implicitWidth - 8 : content.width) - x
                    Label {
                        width: parent.width
                        visible: banner.title.length > 0
                        text: banner.title
                        color: root.textColor
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                    Label {
                        width: parent.width
                        text: banner.message
                        color: banner.title.length > 0 ? root.textSecondary : root.textColor
                        font.pixelSize: 13
                        lineHeight: 1.3
                        wrapMode: Text.Wrap
                    }
                }
                Button {
                    id: button
                    x: content.width - width
                    y: banner.wide ? 0 : textBlock.implicitHeight + 4
                    flat: true
                    text: banner.actionText
                    palette.buttonText: root.accentText
                    onClicked: banner.action()
                }
            }
        }
    }

    Banner {
        objectName: "accountIssueBanner"
        visible: root.model ? root.model.hasIssue : false
        height: visible ? implicitHeight : 0
        tone: root.danger
        icon: root.model ? root.model.issueIcon : ""
        title: root.model ? root.model.issueTitle : ""
        message: root.model ? root.model.issueBody : ""
        actionText: root.model ? root.model.editText : ""
        onAction: root.model.editAccount(root)
    }
    Banner {
        objectName: "staleListBanner"
        visible: root.model ? root.model.hasStale : false
        height: visible ? implicitHeight : 0
        tone: root.warning
        icon: "cloud_off"
        title: ""
        message: root.model ? root.model.staleText : ""
        actionText: root.model ? root.model.retryText : ""
        onAction: root.model.retry(root)
    }
}
