import QtQuick
import Vexo
import Vexo.Nav

// Where to start a server file watched before: "Resume (mm:ss)" (focused) answers the stored
// position, "Play from start" answers 0; Back closes it without an answer.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvServerResume"
    property string title: ""
    property string resumeText: ""
    property real position: 0

    implicitWidth: Math.min(TvScale.px(620), Math.max(row.implicitWidth, titleText.implicitWidth) + 2 * TvScale.px(28))
    implicitHeight: panel.implicitHeight
    width: implicitWidth
    height: implicitHeight

    function close(answer) {
        var route = Nav.routeOf(dialog)
        var nav = Nav.of(dialog)
        if (route && nav)
            nav.maybePopRoute(route, answer, true)
    }

    Rectangle {
        id: panel
        anchors.fill: parent
        implicitHeight: column.implicitHeight + 2 * TvScale.px(28)
        radius: TvScale.px(18)
        color: Theme.c.surfaceHigh
        TvSurface.color: color

        Column {
            id: column
            x: TvScale.px(28)
            y: TvScale.px(28)
            width: parent.width - 2 * TvScale.px(28)
            spacing: TvScale.px(22)
            TvText {
                id: titleText
                objectName: "tvServerResumeTitle"
                width: Math.min(implicitWidth, parent.width)
                tvStyle: "tvHeadline"
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: dialog.title
            }
            Row {
                id: row
                spacing: TvScale.px(16)
                TvFocus.group: true
                TvButton {
                    objectName: "tvServerResumeAt"
                    autofocus: true
                    primary: true
                    icon: "\u25B6"
                    text: dialog.resumeText
                    onSelect: dialog.close(dialog.position)
                }
                TvButton {
                    objectName: "tvServerResumeStart"
                    icon: "\u21BA"
                    text: T.t("Play from start", "Baştan oynat")
                    onSelect: dialog.close(0)
                }
            }
        }
    }
}
