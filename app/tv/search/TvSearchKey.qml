import QtQuick
import Vexo

// One key of the search keyboard: its slot is 10 px wider and higher than the key, the room its
// focus frame draws in, so wide keys line up with the plain ones.
Item {
    id: slot
    property string label: ""
    property string icon: ""
    property string semantic: label
    property int span: 1
    property bool autofocus: false
    readonly property alias tile: key
    signal activated()

    readonly property real keyWidth: TvSearchLayout.keyWidth(TvScale.px(54), TvScale.px(6), span)
    width: keyWidth + 10
    height: TvScale.px(52)

    TvFocusable {
        id: key
        objectName: "tvSearchKey." + slot.semantic
        x: 5
        width: slot.keyWidth
        height: slot.height
        radius: TvScale.px(8)
        focusScale: 1.08
        autofocus: slot.autofocus
        text: slot.semantic
        onSelect: slot.activated()

        Rectangle {
            anchors.fill: parent
            radius: TvScale.px(8)
            color: key.focused ? Theme.c.accent : Theme.c.surfaceHigh
            TvText {
                visible: slot.icon === ""
                anchors.centerIn: parent
                text: slot.label
                tvStyle: "tvHeadline"
                color: key.focused ? Theme.c.onAccent : Theme.c.text
                Accessible.ignored: true
            }
            Text {
                visible: slot.icon !== ""
                anchors.centerIn: parent
                text: slot.icon
                font.pixelSize: TvScale.px(26)
                color: key.focused ? Theme.c.onAccent : Theme.c.text
                Accessible.ignored: true
            }
        }
    }
}
