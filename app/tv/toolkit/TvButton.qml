import QtQuick
import Vexo

// The TV's pill button. It can be selected only while it is neither disabled nor busy, and takes
// the focus either way. `primary` looks selected while unfocused. `scrim` is the form drawn over
// video. Busy shows a turning ring in place of the icon and keeps the colours.
TvFocusable {
    id: button
    property string icon: ""
    property bool primary: false
    property bool busy: false
    property bool scrim: false
    property string semanticLabel: ""
    property Component trailing: null
    readonly property bool active: !disabled && !busy
    readonly property var colors: TvPill.of(Theme.c, focused, primary || selected, !disabled, scrim)

    radius: TvScale.px(24)
    focusScale: 1.04
    selectable: active
    fill: scrim ? Qt.rgba(Theme.c.scrim.r, Theme.c.scrim.g, Theme.c.scrim.b, 1) : (TvSurface.hasBelow ? TvSurface.below : Theme.c.bg)
    ring: scrim ? Theme.c.onScrim : Theme.c.focus
    Accessible.name: semanticLabel !== "" ? semanticLabel : text

    Rectangle {
        id: pill
        objectName: "tvButtonPill"
        implicitWidth: row.implicitWidth + 2 * TvScale.px(20)
        implicitHeight: row.implicitHeight + 2 * TvScale.px(10)
        anchors.fill: parent
        radius: TvScale.px(24)
        color: button.colors.background
        border.width: 2
        border.color: button.colors.border

        Row {
            id: row
            anchors.centerIn: parent
            spacing: TvScale.px(10)

            TvBusyRing {
                objectName: "tvButtonBusy"
                visible: button.busy
                anchors.verticalCenter: parent.verticalCenter
                color: button.colors.foreground
            }
            Text {
                objectName: "tvButtonIcon"
                visible: !button.busy && button.icon !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: button.icon
                color: button.colors.foreground
                font.pixelSize: TvScale.px(24)
                Accessible.ignored: true
            }
            TvHintText {
                objectName: "tvButtonLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                tvStyle: "tvLabel"
                weight: 600
                maxLines: 1
                color: button.colors.foreground
                Accessible.ignored: true
            }
            Loader {
                active: button.trailing !== null
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: button.trailing
            }
        }
    }
}
