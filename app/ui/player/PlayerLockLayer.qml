import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.PlayerScreen

// The touch lock over a player screen: swallows every touch and the back action, and unlocks
// only when a finger holds the badge's ring for one second. The badge fades 3 s after the last
// touch and comes back on any touch.
FocusScope {
    id: layer
    objectName: "playerLockLayer"
    // Distances of the badge from the top and right of the safe area (a spot from
    // lockBadgeSpot), or the insets when there is none; no right inset centres it.
    property var spot: null
    property real topInset: 18
    property var rightInset: null
    signal unlock()
    focus: true
    Accessible.role: Accessible.Grouping
    Accessible.name: lock.lockedText

    PlayerLockModel {
        id: lock
        onUnlocked: layer.unlock()
    }

    Keys.onPressed: (event) => {
        // Back (Escape) and every other key only show the badge.
        lock.reveal()
        event.accepted = true
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: false
        onPressed: lock.reveal()
        onWheel: (wheel) => wheel.accepted = true
    }

    Row {
        id: badge
        objectName: "playerUnlockBadge"
        spacing: 6
        y: layer.spot ? layer.spot.top : layer.topInset
        x: layer.spot ? layer.width - layer.spot.right - width
                      : layer.rightInset !== null && layer.rightInset !== undefined ? layer.width - layer.rightInset - width
                                                                                  : (layer.width - width) / 2
        opacity: lock.badgeVisible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        Accessible.role: Accessible.Button
        Accessible.name: lock.unlockText
        Accessible.description: lock.holdText
        Accessible.onPressAction: lock.unlockNow()

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            height: 30
            width: holdLabel.implicitWidth + 24
            radius: height / 2
            color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.88)
            Text {
                id: holdLabel
                anchors.centerIn: parent
                text: lock.holdText
                color: Theme.c.onScrim
                font.pixelSize: 12
            }
        }
        Item {
            objectName: "playerUnlockRing"
            width: 48
            height: 48
            Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 40
                radius: 20
                color: Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 0.88)
            }
            Canvas {
                id: ring
                anchors.centerIn: parent
                width: 40
                height: 40
                property real value: lock.ringFrom
                onValueChanged: requestPaint()
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 3
                    ctx.strokeStyle = Qt.rgba(Theme.c.onScrim.r, Theme.c.onScrim.g, Theme.c.onScrim.b, 0.32)
                    ctx.beginPath(); ctx.arc(20, 20, 17, 0, 2 * Math.PI); ctx.stroke()
                    if (value > 0) {
                        ctx.strokeStyle = Theme.c.accent
                        ctx.beginPath(); ctx.arc(20, 20, 17, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * value); ctx.stroke()
                    }
                }
                NumberAnimation on value {
                    id: ringRun
                    running: false
                }
                Connections {
                    target: lock
                    function onChanged() {
                        ringRun.stop()
                        ring.value = lock.ringFrom
                        ringRun.to = lock.ringTarget
                        ringRun.duration = lock.ringMs
                        if (lock.ringMs > 0)
                            ringRun.start()
                        else
                            ring.value = lock.ringTarget
                    }
                }
            }
            // The lock: a shackle over a body, 20 points high.
            Item {
                anchors.centerIn: parent
                width: 14
                height: 18
                Rectangle {
                    x: 2.5
                    width: 9
                    height: 11
                    radius: 4.5
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.c.onScrim
                }
                Rectangle {
                    y: 7
                    width: 14
                    height: 11
                    radius: 2
                    color: Theme.c.onScrim
                }
            }
            PointHandler {
                id: hold
                acceptedButtons: Qt.LeftButton
                onActiveChanged: {
                    if (active) {
                        lastId = point.id
                        lock.holdStart(point.id, point.scenePosition.x, point.scenePosition.y)
                    } else
                        lock.holdEnd(hold.lastId)
                }
                property int lastId: -1
                onPointChanged: {
                    if (!active)
                        return
                    lastId = point.id
                    lock.holdMove(point.id, point.scenePosition.x, point.scenePosition.y)
                }
            }
        }
    }
}
