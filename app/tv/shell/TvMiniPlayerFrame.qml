import QtQuick
import Vexo

// The small window's frame: the video on black with rounded corners and a border that thickens
// in the accent colour while the remote's focus is inside. Focused, it is a focus scope with Full
// Screen (first focus) and Close at its top right, and the back keys give the focus back;
// otherwise nothing in it takes the focus.
FocusScope {
    id: frame
    property bool focused: false
    readonly property real borderWidth: focused ? 4 : 2
    signal full()
    signal close()
    signal back()
    default property alias content: picture.data

    activeFocusOnTab: false
    onFocusedChanged: if (focused) forceActiveFocus()

    Rectangle {
        id: picture
        anchors.fill: parent
        radius: TvScale.px(10)
        color: "black"
        clip: true
    }
    // The border over the picture, so the video's corners stay inside it.
    Rectangle {
        anchors.fill: parent
        radius: TvScale.px(10)
        color: "transparent"
        border.width: frame.borderWidth
        border.color: frame.focused ? Theme.c.accent : Qt.rgba(Theme.c.text.r, Theme.c.text.g, Theme.c.text.b, 0.5)
        z: 2
    }

    Loader {
        id: buttons
        z: 3
        active: frame.focused
        focus: true
        anchors.top: parent.top
        anchors.right: parent.right
        // 8 px inside the border, so the focused button's frame (5 px outside it) stays clear of
        // the border.
        anchors.margins: TvScale.px(8) + frame.borderWidth + 5
        sourceComponent: FocusScope {
            implicitWidth: row.implicitWidth
            implicitHeight: row.implicitHeight
            focus: true
            Row {
                id: row
                spacing: TvScale.px(8)
                TvButton {
                    objectName: "tvMiniFull"
                    scrim: true
                    autofocus: true
                    icon: "\u2922"
                    text: T.t("Full Screen", "Tam Ekran")
                    onSelect: frame.full()
                }
                TvButton {
                    objectName: "tvMiniX"
                    scrim: true
                    icon: "\u2715"
                    text: T.t("Close", "Kapat")
                    onSelect: frame.close()
                }
            }
        }
    }

    Keys.onPressed: (event) => {
        if (frame.focused && !event.isAutoRepeat && (event.key === Qt.Key_Escape || event.key === Qt.Key_Back)) {
            event.accepted = true
            frame.back()
        }
    }
}
