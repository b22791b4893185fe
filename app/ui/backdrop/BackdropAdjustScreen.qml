import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Nav

// The picture adjuster: the own picture exactly as the pages show it, moved by dragging, zoomed
// by pinching, the wheel or a double tap, with its darkness on a slider. Only Save stores.
Item {
    id: screen
    objectName: "backdropAdjustScreen"
    property string path: ""
    readonly property alias adjustModel: model

    BackdropAdjustModel {
        id: model
        path: screen.path
        areaWidth: area.width
        areaHeight: area.height
    }

    function close(saved) {
        var route = Nav.routeOf(screen)
        var nav = Nav.of(screen)
        if (route && nav)
            nav.maybePopRoute(route, saved, true)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.c.bg
    }

    Item {
        id: area
        objectName: "backdropAdjustArea"
        anchors.fill: parent

        BackdropImageLayer {
            anchors.fill: parent
            path: model.pathUrl
            frameX: model.frameX
            frameY: model.frameY
            frameZoom: model.frameZoom
            frameDim: model.frameDim
        }

        TapHandler {
            onSingleTapped: model.tap()
            onDoubleTapped: (eventPoint) => {
                model.doubleTapDown(eventPoint.position.x, eventPoint.position.y)
                model.doubleTap()
            }
        }
        DragHandler {
            id: drag
            target: null
            property point last: Qt.point(0, 0)
            onActiveChanged: {
                last = Qt.point(0, 0)
                if (active)
                    model.gestureStart()
            }
            onTranslationChanged: {
                var dx = translation.x - last.x
                var dy = translation.y - last.y
                last = Qt.point(translation.x, translation.y)
                model.gestureUpdate(1, centroid.position.x, centroid.position.y, dx, dy, 1)
            }
        }
        PinchHandler {
            id: pinch
            target: null
            property point lastCentroid: Qt.point(0, 0)
            onActiveChanged: {
                lastCentroid = centroid.position
                if (active)
                    model.gestureStart()
            }
            onUpdated: {
                var c = centroid.position
                model.gestureUpdate(activeScale, c.x, c.y, c.x - lastCentroid.x, c.y - lastCentroid.y, 2)
                lastCentroid = c
            }
        }
        WheelHandler {
            // A scroll down (towards the user) zooms out.
            onWheel: (event) => model.wheel(-event.angleDelta.y, event.x, event.y)
        }
    }

    Rectangle {
        id: panel
        objectName: "backdropAdjustPanel"
        width: Math.min(560, parent.width - 24)
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height - height - 12 + (model.panelVisible ? 0 : 260)
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        height: controls.implicitHeight + 20
        radius: 14
        color: Theme.c.scrim

        ColumnLayout {
            id: controls
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 8

            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: T.t("Drag to move, pinch to zoom in or out, double-tap to zoom. Pages show it exactly like this.",
                          "Tutup çekerek kaydırın, iki parmakla büyütüp küçültün, çift dokunarak yakınlaştırın. Sayfalarda tam böyle görünür.")
                font.pixelSize: 13
                color: Theme.c.onScrim
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ShellGlyph {
                    name: "brightness"
                    size: 20
                    color: Theme.c.onScrim
                }
                Label {
                    text: T.t("Darkness", "Karartma")
                    font.pixelSize: 13
                    color: Theme.c.onScrim
                }
                Slider {
                    objectName: "backdropDim"
                    Layout.fillWidth: true
                    from: 0.2
                    to: 0.9
                    // Follows the working frame (frameDim) and the palette.
                    value: model.frameDim > 1 ? 0.9 : model.sliderValue(Theme.c.dark)
                    onMoved: model.setDim(value)
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Button {
                    objectName: "backdropAdjustReset"
                    flat: true
                    text: T.t("Reset", "Sıfırla")
                    onClicked: model.reset()
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "backdropAdjustCancel"
                    flat: true
                    text: T.t("Cancel", "Vazgeç")
                    onClicked: screen.close(false)
                }
                Button {
                    objectName: "backdropAdjustSave"
                    highlighted: true
                    text: T.t("Save", "Kaydet")
                    onClicked: {
                        model.save()
                        screen.close(true)
                    }
                }
            }
        }
    }
}
