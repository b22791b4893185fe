import QtQuick
import Vexo

// The guide panel's content (`panel`, a TvGuidePanel): the channel's coming programmes, the
// running one marked "Now"; a card when there are none.
Item {
    id: guide
    property QtObject panel: null
    readonly property color tint: Qt.rgba(Theme.c.accent.r, Theme.c.accent.g, Theme.c.accent.b, 0.18)

    TvText {
        id: title
        objectName: "tvGuideTitle"
        width: parent.width
        text: guide.panel ? guide.panel.title : ""
        tvStyle: "tvTitleSm"
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    TvText {
        objectName: "tvGuideLoading"
        visible: guide.panel ? guide.panel.loading : false
        anchors.top: title.bottom
        anchors.topMargin: TvScale.px(14 + 20)
        tvStyle: "tvLabel"
        color: Theme.c.textSecondary
        text: T.t("Loading", "Yükleniyor")
    }
    // Made when it shows, so that it takes the focus then.
    Loader {
        active: guide.panel ? !guide.panel.loading && guide.panel.rows.length === 0 : false
        anchors.top: title.bottom
        anchors.topMargin: TvScale.px(14)
        width: parent.width
        sourceComponent: TvPanelCard {
            objectName: "tvGuideEmpty"
            panel: guide.panel
            message: guide.panel ? guide.panel.emptyText : ""
        }
    }
    TvScrollHint {
        inset: true
        visible: guide.panel ? guide.panel.rows.length > 0 : false
        anchors.top: title.bottom
        anchors.topMargin: TvScale.px(14)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        ListView {
            id: list
            anchors.fill: parent
            clip: true
            interactive: false
            spacing: TvScale.px(6)
            model: guide.panel ? guide.panel.rows : []
            delegate: TvFocusable {
                id: row
                required property int index
                required property var modelData
                objectName: "tvGuideRow" + index
                width: list.width
                radius: TvScale.px(10)
                focusScale: 1.02
                autofocus: index === 0
                text: modelData.time + ", " + modelData.title
                Rectangle {
                    implicitHeight: Math.max(time.implicitHeight, texts.implicitHeight) + 2 * TvScale.px(10)
                    anchors.fill: parent
                    radius: TvScale.px(10)
                    color: row.focused ? Theme.c.accent : row.modelData.running ? guide.tint : Theme.c.surfaceHigh
                    TvText {
                        id: time
                        x: TvScale.px(14)
                        y: TvScale.px(10)
                        width: TvScale.px(88)
                        text: row.modelData.time
                        font.weight: 700
                        color: row.focused ? Theme.c.onAccent : row.modelData.running ? Theme.c.accentText : Theme.c.text
                        Accessible.ignored: true
                    }
                    Column {
                        id: texts
                        x: time.x + time.width
                        y: TvScale.px(10)
                        width: parent.width - x - TvScale.px(14)
                        TvText {
                            width: parent.width
                            text: row.modelData.title
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: row.focused ? Theme.c.onAccent : Theme.c.text
                            Accessible.ignored: true
                        }
                        TvText {
                            width: parent.width
                            text: row.modelData.detail
                            tvStyle: "tvCaption"
                            color: row.focused ? Theme.c.onAccent : Theme.c.textSecondary
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
