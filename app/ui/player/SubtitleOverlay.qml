import QtQuick
import Vexo.PlayerScreen

// The engine's current subtitle lines, drawn by us in the user's style at the bottom centre.
// Takes no pointer input and no space while there is nothing to show.
Item {
    id: overlay
    // An engine player or its video output.
    property QtObject player: null
    property alias encoding: st.encoding
    property alias subtitleStyle: st.style
    property alias language: st.language
    property real bottomInset: 24
    readonly property alias text: st.text
    readonly property real sizeFactor: st.areaScale(width, height)

    anchors.fill: parent
    visible: st.text !== ""
    enabled: false

    SubtitleOverlayModel {
        id: st
        player: overlay.player
    }

    Item {
        id: area
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: overlay.bottomInset
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 180 } }

        Rectangle {
            anchors.centerIn: label
            width: label.contentWidth + 16
            height: label.contentHeight + 4
            radius: 4
            color: st.boxColor
            visible: st.boxColor.a > 0
        }

        SubtitleShadows {
            source: label
            shadows: st.shadows
        }

        Text {
            id: label
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            width: parent.width
            text: st.text
            color: st.textColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: Math.max(1, st.baseFontSize * overlay.sizeFactor)
            font.weight: st.fontWeight
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize * st.lineHeightFactor
        }
    }
}
