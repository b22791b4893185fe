import QtQuick
import Vexo

// The on-screen keyboard's test scene: a server address field over the TV key map, and the
// keyboard's place at the bottom as the TV root gives it.
TvKeyMap {
    id: scene
    width: 1280
    height: 720
    focus: true
    property int submits: 0
    property string submitted: ""

    Rectangle { anchors.fill: parent; color: Theme.c.bg }

    TvTextField {
        id: field
        objectName: "server"
        x: 80; y: 60
        label: "Server address"
        hint: "http://"
        fieldWidth: 600
        inputMethodHints: Qt.ImhUrlCharactersOnly
        autofocus: true
        onSubmitted: (text) => { scene.submits++; scene.submitted = text }
    }
    TvButton { objectName: "below"; x: 80; y: 200; text: "Save" }

    Item {
        id: keyboardSlot
        objectName: "tvKeyboardSlot"
        anchors.fill: parent
        z: 950
        Component.onCompleted: TvKeyboard.attach(keyboardSlot)
    }
}
