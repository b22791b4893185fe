import QtQuick
import Vexo
import Vexo.Nav

// The frame of the disk advice's dialogs: the icon and title, the body as a scrolling column
// (Up and Down scroll it), and the buttons at the end of the last row. Only the leading button
// answers true; the other button and Back answer false.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvDiskDialog"
    property string icon: ""
    property bool warningIcon: false
    property string title: ""
    property var lines: []
    property var buttons: []

    implicitWidth: TvScale.px(760)
    implicitHeight: panel.implicitHeight
    width: implicitWidth
    height: implicitHeight

    function close(answer) {
        var route = Nav.routeOf(dialog)
        var nav = Nav.of(dialog)
        if (route && nav)
            nav.maybePopRoute(route, answer, true)
    }

    Keys.onUpPressed: (event) => { body.flick(0, TvScale.px(900)); event.accepted = true }
    Keys.onDownPressed: (event) => { body.flick(0, -TvScale.px(900)); event.accepted = true }

    Rectangle {
        id: panel
        anchors.fill: parent
        readonly property real pad: TvScale.px(28)
        readonly property real room: (dialog.Window.window ? dialog.Window.window.height : TvScale.px(720)) - 2 * TvScale.px(36)
        implicitHeight: Math.min(room, head.implicitHeight + column.implicitHeight + actions.implicitHeight + 2 * pad + 2 * TvScale.px(16))
        radius: TvScale.px(18)
        color: Theme.c.surfaceHigh
        TvSurface.color: color

        Row {
            id: head
            x: panel.pad
            y: panel.pad
            width: parent.width - 2 * panel.pad
            spacing: TvScale.px(12)
            Text {
                objectName: "tvDiskDialogIcon"
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.icon
                color: dialog.warningIcon ? Theme.c.warning : Theme.c.accent
                font.pixelSize: TvScale.px(28)
                Accessible.ignored: true
            }
            TvText {
                objectName: "tvDiskDialogTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: head.width - TvScale.px(52)
                tvStyle: "tvTitleSm"
                wrapMode: Text.Wrap
                text: dialog.title
                Accessible.role: Accessible.Heading
            }
        }

        Flickable {
            id: body
            objectName: "tvDiskDialogBody"
            x: panel.pad
            y: head.y + head.height + TvScale.px(16)
            width: parent.width - 2 * panel.pad
            height: panel.height - y - actions.height - panel.pad - TvScale.px(16)
            contentHeight: column.implicitHeight
            clip: true
            interactive: false
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: column
                width: body.width
                spacing: TvScale.px(12)
                Repeater {
                    model: dialog.lines
                    TvText {
                        required property var modelData
                        objectName: modelData.key
                        width: column.width
                        wrapMode: Text.Wrap
                        tvStyle: modelData.style === "heading" ? "tvHeading" : "tvBody"
                        color: modelData.style === "warning" ? Theme.c.warning : Theme.c.text
                        text: modelData.text
                    }
                }
            }
        }

        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: panel.pad
            anchors.bottom: parent.bottom
            anchors.bottomMargin: panel.pad
            spacing: TvScale.px(12)
            TvFocus.group: true
            Repeater {
                model: dialog.buttons
                TvButton {
                    required property var modelData
                    objectName: modelData.key
                    icon: modelData.icon
                    text: modelData.label
                    primary: modelData.primary
                    autofocus: modelData.focus
                    onSelect: dialog.close(modelData.leading === true)
                }
            }
        }
    }
}
