import QtQuick
import Vexo

// A focus group whose Left and Right can be answered by the screen: `leftTarget` and
// `rightTarget` give the tile to go to (or a function returning it). When that tile is shown it
// takes the focus and the key is used; otherwise the usual directional move happens.
Item {
    id: column
    default property alias content: holder.data
    property var leftTarget: null
    property var rightTarget: null

    implicitWidth: holder.children.length > 0 ? holder.children[0].implicitWidth : 0
    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0
    TvFocus.group: true

    function targetOf(answer) {
        const t = typeof answer === "function" ? answer() : answer
        return t ? t : null
    }

    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Left && event.key !== Qt.Key_Right) {
            event.accepted = false
            return
        }
        const target = column.targetOf(event.key === Qt.Key_Left ? column.leftTarget : column.rightTarget)
        event.accepted = target !== null && TvFocusEngine.focusItem(target)
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
