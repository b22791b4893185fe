import QtQuick
import Vexo

// The face shared by poster and channel cards: a rounded surfaceHigh plate whose colour changes
// over 200 ms, a press splash, tap and long press (also the secondary click), one button node.
Rectangle {
    id: shell
    property bool selected: false
    // The keyboard's current tile of a grid that holds the focus itself.
    property bool focusRing: false
    property string label
    signal tapped()
    signal longPressed()
    radius: 10
    color: Theme.c.surfaceHigh
    Behavior on color { ColorAnimation { duration: 200 } }
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: tapped()
    Keys.onReturnPressed: tapped()
    Keys.onSpacePressed: tapped()

    // Above the content, under nothing: the splash while pressed.
    Rectangle {
        z: 100
        anchors.fill: parent
        radius: shell.radius
        color: Theme.c.text
        opacity: press.pressed ? 0.10 : press.containsMouse ? 0.04 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
        Accessible.ignored: true
    }
    Rectangle {
        z: 101
        anchors.fill: parent
        radius: shell.radius
        color: "transparent"
        objectName: "cardFocusRing"
        visible: border.width > 0
        border.width: shell.activeFocus || shell.focusRing ? 2 : 0
        border.color: Theme.c.focus
        Accessible.ignored: true
    }
    MouseArea {
        id: press
        z: 102
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property bool held: false
        onPressed: held = false
        onPressAndHold: (mouse) => {
            if (mouse.button === Qt.LeftButton) {
                held = true
                shell.longPressed()
            }
        }
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton)
                shell.longPressed()
            else if (!held)
                shell.tapped()
        }
    }
}
