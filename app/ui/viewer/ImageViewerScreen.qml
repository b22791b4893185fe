import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Vexo
import Vexo.Nav
import Vexo.Viewer

// Pictures full screen, one at a time: swipe or arrow keys between them, double tap to zoom in at
// a point, pinch or scroll to zoom up to 6 times, a tap shows or hides the top bar.
FocusScope {
    id: screen
    objectName: "imageViewerScreen"
    readonly property alias viewerModel: viewer
    focus: true

    ImageViewerModel {
        id: viewer
    }
    Component.onCompleted: {
        viewer.attach(screen)
        screen.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    ListView {
        id: pager
        objectName: "imagePages"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 200
        cacheBuffer: Math.max(0, width)
        // A zoomed picture moves instead of the pager.
        interactive: !viewer.zoomed
        model: viewer
        currentIndex: viewer.current
        onCurrentIndexChanged: if (currentIndex !== viewer.current) viewer.current = currentIndex
        delegate: Item {
            id: page
            width: pager.width
            height: pager.height
            property matrix4x4 zoom: Qt.matrix4x4()
            property point lastDoubleTap: Qt.point(0, 0)
            readonly property bool current: ListView.isCurrentItem
            readonly property bool fromAddress: model.url !== ""
            onZoomChanged: if (current) viewer.pageScaled(viewer.scaleOf(zoom))
            Component.onCompleted: viewer.startLoad(index)
            Component.onDestruction: viewer.dropPage(index)

            Item {
                id: content
                width: page.width
                height: page.height
                transform: Matrix4x4 { matrix: page.zoom }
                // Bytes of a loader, decoded by the viewer's image provider.
                Image {
                    id: picture
                    objectName: "imagePicture"
                    anchors.fill: parent
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    // Decoded at the size it is drawn at, never at the file's own size.
                    sourceSize: Qt.size(page.width * Screen.devicePixelRatio, page.height * Screen.devicePixelRatio)
                    cache: false
                    source: page.fromAddress ? "" : model.source
                    visible: status === Image.Ready
                }
                // A web address: fetched and decoded like the cards' pictures, so its size is
                // bounded and an address with credentials never reaches the disk cache.
                NetPicture {
                    id: netPicture
                    objectName: "imageNetPicture"
                    anchors.fill: parent
                    visible: page.fromAddress
                    fillMode: 1
                    large: true
                    decodeWidth: page.width
                    source: page.fromAddress ? model.url : ""
                }
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: visible
                visible: model.loading || picture.status === Image.Loading
                         || (page.fromAddress && netPicture.status === NetPicture.Loading)
            }
            Column {
                objectName: "imageBroken"
                anchors.centerIn: parent
                spacing: 8
                visible: model.broken || picture.status === Image.Error
                         || (page.fromAddress && netPicture.status === NetPicture.Error)
                ShellGlyph {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "broken_image"
                    size: 48
                    color: Qt.rgba(1, 1, 1, 0.7)
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: T.t("Couldn't open this picture.", "Bu resim açılamadı.")
                    font.pixelSize: 13
                    color: Qt.rgba(1, 1, 1, 0.7)
                }
            }

            TapHandler {
                onTapped: function(point, button) {
                    if (tapCount === 1)
                        viewer.toggleBars()
                }
                onDoubleTapped: function(point, button) {
                    page.lastDoubleTap = point.position
                    page.zoom = viewer.doubleTapMatrix(page.zoom, page.lastDoubleTap)
                }
            }
            PinchHandler {
                target: null
                property real last: 1
                onActiveChanged: last = 1
                onActiveScaleChanged: {
                    page.zoom = viewer.zoomMatrix(page.zoom, activeScale / last, centroid.position)
                    last = activeScale
                }
            }
            WheelHandler {
                target: null
                onWheel: function(event) {
                    var factor = Math.pow(1.0015, event.angleDelta.y)
                    page.zoom = viewer.zoomMatrix(page.zoom, factor, point.position)
                }
            }
            DragHandler {
                target: null
                enabled: viewer.zoomed
                property point from: Qt.point(0, 0)
                onActiveChanged: from = Qt.point(0, 0)
                onTranslationChanged: {
                    var m = Qt.matrix4x4()
                    m.translate(Qt.vector3d(translation.x - from.x, translation.y - from.y, 0))
                    page.zoom = m.times(page.zoom)
                    from = Qt.point(translation.x, translation.y)
                }
            }
        }
    }

    // The top bar.
    Item {
        id: bar
        objectName: "imageBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 72
        opacity: viewer.bars ? 1 : 0
        enabled: viewer.bars
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.c.scrim }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        ToolButton {
            id: back
            objectName: "imageBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Label {
                text: "\u2190"
                font.pixelSize: 22
                color: Theme.c.onScrim
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            ToolTip.text: T.t("Back", "Geri")
            ToolTip.visible: hovered
            onClicked: Nav.of(screen) && Nav.of(screen).maybePop()
        }
        Label {
            objectName: "imageTitle"
            anchors.left: back.right
            anchors.right: position.left
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: viewer.title
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.c.onScrim
            style: Text.Raised
            styleColor: Theme.c.shadow
        }
        Label {
            id: position
            objectName: "imageIndex"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: viewer.position
            font.pixelSize: 13
            color: Qt.rgba(1, 1, 1, 0.7)
        }
    }

    Keys.onPressed: function(event) {
        if (event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Right) {
            viewer.next()
            event.accepted = true
        } else if (event.key === Qt.Key_Left) {
            viewer.previous()
            event.accepted = true
        }
    }
}
