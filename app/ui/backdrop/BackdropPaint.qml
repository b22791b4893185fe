import QtQuick
import Vexo

// Paints one backdrop kind; with kind -1 the kind of the settings (plain until they are loaded).
// An image backdrop without a usable picture is the plain one.
Item {
    id: paint
    property int kind: -1
    readonly property int settingKind: kind >= 0 ? kind : (AppLook.settingsLoaded ? AppLook.backdrop : 0)
    readonly property url imageUrl: AppLook.backdropImageUrl
    readonly property int shownKind: settingKind === 3 && imageUrl.toString() === "" ? 0 : settingKind

    Rectangle {
        objectName: "backdropPlain"
        anchors.fill: parent
        visible: paint.shownKind === 0
        color: Theme.c.bg
    }
    Loader {
        anchors.fill: parent
        active: paint.shownKind === 1
        sourceComponent: TextureBackdrop { }
    }
    Loader {
        anchors.fill: parent
        active: paint.shownKind === 2
        sourceComponent: GlowBackdrop {
            objectName: "backdropGlow"
            background: Theme.c.bg
            accent: Theme.c.accent
        }
    }
    Loader {
        anchors.fill: parent
        active: paint.shownKind === 3
        sourceComponent: BackdropImageLayer {
            path: paint.imageUrl
            frameX: AppLook.frameX
            frameY: AppLook.frameY
            frameZoom: AppLook.frameZoom
            frameDim: AppLook.frameDim
        }
    }
}
