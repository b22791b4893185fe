import QtQuick
import Vexo

// One tile across a settings card: an optional leading mark, the title over its explanation, and
// at the right end a state word and a mark. Focused it takes the accent fill and border; a
// selected tile keeps the accent border and a tinted fill.
TvFocusable {
    id: tile
    property string lead: ""
    property string title: ""
    property string hint: ""
    property string stateWord: ""
    property string mark: ""
    property bool markOn: false
    property bool raised: false
    readonly property color fg: focused ? Theme.c.onAccent : Theme.c.text
    readonly property color fg2: focused ? Theme.c.onAccent : Theme.c.textSecondary

    radius: TvScale.px(10)
    focusScale: 1.02
    ring: Theme.c.focus

    Rectangle {
        implicitWidth: TvScale.px(400)
        implicitHeight: Math.max(texts.implicitHeight, TvScale.px(40)) + 2 * TvScale.px(14)
        anchors.fill: parent
        radius: TvScale.px(10)
        color: tile.focused ? Theme.c.accent
             : tile.selected ? Theme.c.selectedFill
             : tile.raised ? Theme.c.surfaceHigher : Theme.c.surface
        border.width: 2
        border.color: tile.focused || tile.selected ? Theme.c.accent
                    : tile.raised ? Theme.c.surfaceHigher : Theme.c.surface

        Text {
            id: leadMark
            objectName: "tvSettingsTileLead"
            visible: tile.lead !== ""
            x: TvScale.px(16)
            anchors.verticalCenter: parent.verticalCenter
            text: tile.lead
            color: tile.focused ? Theme.c.onAccent : (tile.selected ? Theme.c.accent : Theme.c.textSecondary)
            font.pixelSize: TvScale.px(24)
            Accessible.ignored: true
        }
        Column {
            id: texts
            x: tile.lead !== "" ? leadMark.x + leadMark.width + TvScale.px(14) : TvScale.px(16)
            width: parent.width - x - trail.width - TvScale.px(32)
            anchors.verticalCenter: parent.verticalCenter
            spacing: TvScale.px(4)
            TvText {
                width: parent.width
                tvStyle: "tvLabel"
                font.weight: Font.DemiBold
                color: tile.fg
                elide: Text.ElideRight
                text: tile.title
            }
            TvText {
                visible: tile.hint !== ""
                width: parent.width
                tvStyle: "tvCaption"
                color: tile.fg2
                wrapMode: Text.Wrap
                text: tile.hint
            }
        }
        Row {
            id: trail
            anchors.right: parent.right
            anchors.rightMargin: TvScale.px(16)
            anchors.verticalCenter: parent.verticalCenter
            spacing: TvScale.px(10)
            TvText {
                objectName: "tvSettingsTileState"
                visible: tile.stateWord !== ""
                anchors.verticalCenter: parent.verticalCenter
                tvStyle: "tvCaption"
                font.bold: true
                color: tile.fg
                text: tile.stateWord
            }
            Text {
                visible: tile.mark !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: tile.mark
                color: tile.focused ? Theme.c.onAccent : (tile.markOn ? Theme.c.accent : Theme.c.textSecondary)
                font.pixelSize: TvScale.px(28)
                Accessible.ignored: true
            }
        }
    }
}
