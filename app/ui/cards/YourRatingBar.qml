import QtQuick
import QtQuick.Controls
import Vexo

// The user's own one-to-five stars for a title, by pointer, touch or keys. Empty (no size) when
// the bar's profile is not the active one.
Item {
    id: bar
    property var item: null
    property string imdbId
    property string originalTitle
    property real starSize: 26
    property alias model: rating
    readonly property real starInset: (44 - starSize) / 2 + 2 + starSize / 12
    implicitWidth: rating.available ? column.implicitWidth : 0
    implicitHeight: rating.available ? column.implicitHeight : 0
    visible: rating.available
    Accessible.role: Accessible.Grouping
    Accessible.name: T.t("Your rating", "Puanınız")
    Accessible.description: rating.accessibleValue

    YourRatingModel {
        id: rating
        item: bar.item
        imdbId: bar.imdbId
        originalTitle: bar.originalTitle
    }

    Column {
        id: column
        spacing: 0
        Label {
            objectName: "yourRatingLabel"
            leftPadding: bar.starInset
            text: T.t("Your rating", "Puanınız")
            font.pixelSize: 13
            color: Theme.c.textSecondary
            Accessible.ignored: true
        }
        Item { width: 1; height: 2 }
        Flow {
            id: line
            width: stars.implicitWidth + (clearButton.visible ? clearButton.width : 0)
            Control {
                id: stars
                objectName: "yourRatingStars"
                padding: 2
                focusPolicy: Qt.TabFocus
                background: Rectangle {
                    radius: 6
                    color: "transparent"
                    border.width: 2
                    // Shown for keyboard focus only; the invisible border keeps the layout still.
                    border.color: stars.visualFocus ? Theme.c.focus : Theme.alpha(Theme.c.focus, 0)
                }
                Keys.onPressed: (event) => {
                    event.accepted = rating.key(event.key, stars.mirrored)
                }
                HoverHandler {
                    onHoveredChanged: if (!hovered) rating.leave()
                }
                contentItem: Row {
                    id: starRow
                    Repeater {
                        model: 5
                        Item {
                            id: star
                            required property int index
                            readonly property int n: index + 1
                            objectName: "yourRatingStar" + n
                            width: 44
                            height: 48
                            Accessible.role: Accessible.Button
                            Accessible.name: rating.tooltip(n)
                            Accessible.selectable: true
                            Accessible.selected: rating.current > 0 && rating.current >= n
                            Accessible.onPressAction: rating.tap(n)
                            Rectangle {
                                anchors.centerIn: parent
                                width: 40
                                height: 40
                                radius: 20
                                color: Theme.c.text
                                opacity: starArea.pressed ? 0.12 : starArea.containsMouse ? 0.05 : 0
                            }
                            StarGlyph {
                                anchors.centerIn: parent
                                width: bar.starSize
                                height: bar.starSize
                                shape: star.n <= rating.shown ? 2 : 0
                                color: star.n <= rating.shown && rating.preview
                                       ? Theme.alpha(Theme.c.accent, 0.55) : Theme.c.accent
                            }
                            MouseArea {
                                id: starArea
                                anchors.fill: parent
                                hoverEnabled: true
                                onEntered: rating.hover(star.n)
                                onExited: rating.unhover(star.n)
                                onClicked: rating.tap(star.n)
                            }
                            ToolTip.visible: starArea.containsMouse
                            ToolTip.delay: 600
                            ToolTip.text: rating.tooltip(star.n)
                        }
                    }
                }
            }
            ToolButton {
                id: clearButton
                objectName: "yourRatingClear"
                visible: rating.current > 0
                width: 48
                height: 48
                padding: 0
                contentItem: Text {
                    text: "\u2715"
                    font.pixelSize: 20
                    color: Theme.c.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: T.t("Clear rating", "Puanı kaldırın")
                Accessible.name: T.t("Clear rating", "Puanı kaldırın")
                onClicked: rating.clear()
            }
        }
        Label {
            objectName: "yourRatingHint"
            visible: rating.current === 0
            leftPadding: bar.starInset
            text: T.t("Choose a star to rate", "Puan vermek için bir yıldız seçin")
            font.pixelSize: 13
            color: Theme.c.textSecondary
            Accessible.ignored: true
        }
    }
}
