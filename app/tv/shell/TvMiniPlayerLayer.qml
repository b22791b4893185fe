import QtQuick
import Vexo
import Vexo.Player

// The small-window layer over every TV route: the app below and, while the small window holds a
// video, the window at the bottom right. Its key item sees what the focused control leaves: the
// media keys close or resume the window and an arrow past a page's edge enters it.
TvMiniLayerKeys {
    id: layer
    default property alias content: holder.data
    anchors.fill: parent
    frame: miniFrame

    FocusScope {
        id: holder
        anchors.fill: parent
        focus: true
    }

    // A window that lets go of the focus hands it back to the page below.
    Connections {
        target: TvMiniPlayer
        function onChanged() {
            if (!TvMiniPlayer.focused && miniFrame.activeFocus)
                holder.forceActiveFocus()
        }
    }

    TvMiniPlayerFrame {
        id: miniFrame
        objectName: "tvMiniPlayer"
        visible: TvMiniPlayer.holdsVideo
        z: 1
        width: layer.width * TvMiniPlayer.sizePercent / 100
        height: layer.height * TvMiniPlayer.sizePercent / 100
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: TvScale.px(64)
        anchors.bottomMargin: TvScale.px(36)
        focused: TvMiniPlayer.holdsVideo && TvMiniPlayer.focused
        onFull: TvMiniPlayer.resumeFrom(layer)
        onClose: TvMiniPlayer.close()
        onBack: TvMiniPlayer.unfocus()

        // Only while it shows: a closed window keeps no picture.
        EngineVideo {
            objectName: "tvMiniVideo"
            anchors.fill: parent
            anchors.margins: miniFrame.borderWidth
            output: TvMiniPlayer.holdsVideo ? TvMiniPlayer.output : null
            // The page's renderer passes to it and back, so the video plays on untouched.
            gpu: true
        }
        TvRecordingBadge {
            x: TvScale.px(8)
            y: TvScale.px(8)
            compact: true
            video: TvMiniPlayer.video
        }
        Rectangle {
            objectName: "tvMiniHint"
            visible: TvMiniPlayer.hintShown && !TvMiniPlayer.focused
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: miniFrame.borderWidth
            height: hint.implicitHeight + TvScale.px(12)
            color: Qt.rgba(0, 0, 0, 0.7)
            TvText {
                id: hint
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: TvScale.px(8)
                anchors.rightMargin: TvScale.px(8)
                tvStyle: "tvCaption"
                color: Theme.c.onScrim
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: T.t("Back on Home: options · Arrow past the edge: the window · Pause: close",
                          "Ana sayfada Geri: seçenekler · Ok tuşuyla en kenardan öteye: pencere · Duraklat: kapat")
            }
        }
    }
}
