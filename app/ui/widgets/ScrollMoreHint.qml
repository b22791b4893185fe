import QtQuick
import Vexo
import Vexo.Widgets

// Wraps a vertical list and tells that more lies below: a fading band with a bouncing chevron
// at the bottom edge while content remains below, a one-time peek when the list first shows,
// and, optionally, a shorter list whose last visible row is cut through the middle. It never
// changes the list's content and takes no input.
Item {
    id: hint
    default property alias child: holder.data
    property bool peekOnShow: true
    property bool cutLastRow: true
    // Defaults to the palette's raised surface.
    property color fadeColor: fadeDefault
    property color fadeDefault: Theme.c.surfaceHigh
    property color chevronColor: Theme.c.text
    property color circleColor: Theme.c.surfaceHigher
    property color borderColor: Theme.c.outline
    property color shadowColor: Theme.c.shadow
    property real bandHeight: 40
    property real chevronSize: 20
    property real bottomInset: 0
    property bool animationsOff: false
    readonly property Item list: holder.children.length > 0 ? holder.children[0] : null
    readonly property ScrollMoreHintState hintState: st
    property real bounceValue: 0

    implicitWidth: list ? list.implicitWidth : 0
    implicitHeight: {
        var h = list ? list.implicitHeight : 0
        return st.maxHeight >= 0 ? Math.min(h, st.maxHeight) : h
    }

    Item {
        id: holder
        width: hint.width
        height: st.maxHeight >= 0 ? Math.min(hint.height, st.maxHeight) : hint.height
        onChildrenChanged: {
            if (hint.list)
                hint.list.anchors.fill = holder
        }
    }

    ScrollMoreHintState {
        id: st
        flickable: hint.list
        view: hint
        peekOnShow: hint.peekOnShow
        cutLastRow: hint.cutLastRow
        animationsOff: hint.animationsOff
        onBounce: bounceAnimation.restart()
    }

    NumberAnimation {
        id: bounceAnimation
        target: hint
        property: "bounceValue"
        from: 0
        to: 1
        duration: 1200
    }

    Item {
        id: band
        objectName: "scrollMoreHint"
        anchors.left: holder.left
        anchors.right: holder.right
        anchors.bottom: holder.bottom
        height: hint.bandHeight + hint.bottomInset
        opacity: st.showing ? 1 : 0
        visible: opacity > 0
        Accessible.ignored: true
        Behavior on opacity {
            enabled: !hint.animationsOff
            NumberAnimation { duration: 180 }
        }

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(hint.fadeColor.r, hint.fadeColor.g, hint.fadeColor.b, 0) }
                GradientStop { position: 0.6; color: Qt.rgba(hint.fadeColor.r, hint.fadeColor.g, hint.fadeColor.b, 0.85) }
                GradientStop { position: 1; color: hint.fadeColor }
            }
        }

        Item {
            id: chevron
            readonly property real inset: hint.chevronSize * 0.12
            width: hint.chevronSize + 2 * inset
            height: width
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: hint.bottomInset + 0.2 * hint.chevronSize
            transform: Translate {
                y: hint.chevronSize * 0.22 * Math.abs(Math.sin(2 * Math.PI * hint.bounceValue))
            }

            // A soft shadow under the circle.
            Rectangle {
                anchors.centerIn: parent
                anchors.verticalCenterOffset: 1
                width: parent.width + hint.chevronSize * 0.3
                height: width
                radius: width / 2
                color: hint.shadowColor
                opacity: 0.25 * 0.5
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: hint.circleColor
                border.width: 1
                border.color: hint.borderColor
            }
            Canvas {
                id: glyph
                objectName: "scrollMoreChevron"
                anchors.centerIn: parent
                width: hint.chevronSize
                height: hint.chevronSize
                property color ink: hint.chevronColor
                onInkChanged: requestPaint()
                onPaint: {
                    var c = getContext("2d")
                    c.reset()
                    c.strokeStyle = ink
                    c.lineWidth = Math.max(1.5, width * 0.11)
                    c.lineCap = "round"
                    c.lineJoin = "round"
                    c.beginPath()
                    c.moveTo(width * 0.28, height * 0.4)
                    c.lineTo(width * 0.5, height * 0.62)
                    c.lineTo(width * 0.72, height * 0.4)
                    c.stroke()
                }
            }
        }
    }
}
