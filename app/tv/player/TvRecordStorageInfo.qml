import QtQuick
import Vexo
import Vexo.Nav

// "Where Recordings Go": where recordings can be kept, in a body that Up and Down scroll, and
// two buttons. Close (focused first) closes with false, "Open Home Media" with true; Back
// closes without an answer.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvStorageInfo"
    property string body: ""
    readonly property real margin: TvScale.px(28)

    implicitWidth: TvScale.px(900)
    implicitHeight: panel.implicitHeight
    width: Math.min(implicitWidth, parent ? parent.width - 2 * margin : implicitWidth)
    height: Math.min(implicitHeight, parent ? parent.height - 2 * margin : implicitHeight)

    function close(value, answered) {
        var route = Nav.routeOf(dialog)
        var nav = Nav.of(dialog)
        if (route && nav)
            nav.maybePopRoute(route, value, answered)
    }

    Rectangle {
        id: panel
        anchors.fill: parent
        implicitHeight: column.implicitHeight + 2 * dialog.margin
        radius: TvScale.px(18)
        color: Theme.c.surfaceHigh
        TvSurface.color: color

        // The buttons have nothing above or below them: Up and Down scroll the text instead.
        Keys.onPressed: (event) => {
            if (event.key !== Qt.Key_Up && event.key !== Qt.Key_Down)
                return
            const step = TvScale.px(90)
            const end = Math.max(0, info.contentHeight - info.height)
            const to = Math.max(0, Math.min(end, info.contentY + (event.key === Qt.Key_Down ? step : -step)))
            if (to !== info.contentY) {
                info.contentY = to
                event.accepted = true
            }
        }

        Column {
            id: column
            x: dialog.margin
            y: dialog.margin
            width: parent.width - 2 * dialog.margin

            Row {
                id: heading
                spacing: TvScale.px(14)
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2301"
                    color: Theme.c.accentText
                    font.pixelSize: TvScale.px(30)
                    Accessible.ignored: true
                }
                TvText {
                    objectName: "tvStorageInfoTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    tvStyle: "tvTitleSm"
                    text: T.t("Where Recordings Go", "Kayıt Nereye Yapılır?")
                }
            }
            Item { width: 1; height: TvScale.px(14) }
            Flickable {
                id: info
                width: parent.width
                // What the window leaves once the title and the buttons are placed.
                height: Math.min(bodyText.implicitHeight,
                                 Math.max(TvScale.px(120), (dialog.parent ? dialog.parent.height : TvScale.px(720))
                                          - 4 * dialog.margin - heading.implicitHeight - TvScale.px(14)
                                          - rest.implicitHeight))
                contentWidth: width
                contentHeight: bodyText.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Behavior on contentY { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
                TvText {
                    id: bodyText
                    objectName: "tvStorageInfoBody"
                    width: info.width
                    tvStyle: "tvSecondary"
                    wrapMode: Text.Wrap
                    text: dialog.body
                }
            }
            Column {
                id: rest
                width: parent.width
                Item { width: 1; height: TvScale.px(20) }
                Row {
                    anchors.right: parent.right
                    spacing: TvScale.px(12)
                    TvFocus.group: true
                    TvButton {
                        objectName: "tvStorageInfoClose"
                        icon: "\u2715"
                        text: T.t("Close", "Kapat")
                        autofocus: true
                        onSelect: dialog.close(false, true)
                    }
                    TvButton {
                        objectName: "tvRecordOpenHome"
                        icon: "\u21C4"
                        primary: true
                        text: T.t("Open Home Media", "Ev Ağı'nı Aç")
                        onSelect: dialog.close(true, true)
                    }
                }
            }
        }
    }
}
