import QtQuick
import Vexo
import Vexo.Nav

// The download terms, accepted once before the first download: the terms, the link to the full
// terms, the acceptance box (focused first) and the two buttons. Accept works only while the
// box is ticked; it closes with true, Cancel with false, Back without an answer. The terms
// scroll with Up and Down while the box is focused: Down reaches the buttons once the end of
// the terms is shown.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvDownloadTerms"
    property string title: ""
    property string body: ""
    property string linkText: ""
    property string checkText: ""
    property string cancelText: ""
    property string acceptText: ""
    property bool ticked: false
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
        color: Theme.c.surface
        TvSurface.color: color

        Keys.onPressed: (event) => {
            if (!check.activeFocus || (event.key !== Qt.Key_Up && event.key !== Qt.Key_Down))
                return
            const step = TvScale.px(90)
            const end = Math.max(0, terms.contentHeight - terms.height)
            const to = Math.max(0, Math.min(end, terms.shownY + (event.key === Qt.Key_Down ? step : -step)))
            if (to !== terms.shownY) {
                terms.shownY = to
                terms.contentY = to
                event.accepted = true
            }
        }

        Column {
            id: column
            x: dialog.margin
            y: dialog.margin
            width: parent.width - 2 * dialog.margin

            TvText {
                id: heading
                objectName: "tvDownloadTermsTitle"
                width: parent.width
                tvStyle: "tvTitleSm"
                wrapMode: Text.Wrap
                text: dialog.title
            }
            Item { width: 1; height: TvScale.px(12) }
            Flickable {
                id: terms
                width: parent.width
                objectName: "tvDownloadTermsScroll"
                // What the window leaves once the title, the box and the buttons are placed; read
                // from the window, not from the dialog, whose height follows this one.
                height: Math.min(bodyText.implicitHeight,
                                 Math.max(TvScale.px(120), (dialog.parent ? dialog.parent.height : TvScale.px(720))
                                          - 4 * dialog.margin - heading.implicitHeight - TvScale.px(12)
                                          - rest.implicitHeight))
                // Where the keys have scrolled to; the animation runs behind it.
                property real shownY: 0
                Behavior on contentY { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
                contentWidth: width
                contentHeight: bodyText.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                TvText {
                    id: bodyText
                    objectName: "tvDownloadTermsBody"
                    width: terms.width
                    tvStyle: "tvSecondary"
                    wrapMode: Text.Wrap
                    text: dialog.body
                }
            }
            Column {
                id: rest
                width: parent.width
                Item { width: 1; height: TvScale.px(8) }
                TvText {
                    objectName: "tvDownloadTermsLink"
                    width: parent.width
                    tvStyle: "tvCaption"
                    wrapMode: Text.WrapAnywhere
                    text: dialog.linkText
                }
                Item { width: 1; height: TvScale.px(16) }
                TvFocusable {
                    id: check
                    objectName: "tvDownloadTermsCheck"
                    width: parent.width
                    radius: TvScale.px(10)
                    focusScale: 1.04
                    autofocus: true
                    selected: dialog.ticked
                    text: dialog.checkText
                    onSelect: dialog.ticked = !dialog.ticked

                    Rectangle {
                        implicitWidth: check.width
                        implicitHeight: checkRow.implicitHeight + 2 * TvScale.px(10)
                        radius: TvScale.px(10)
                        color: check.selected ? Theme.c.selectedFill : "transparent"
                        Row {
                            id: checkRow
                            x: TvScale.px(14)
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 2 * TvScale.px(14)
                            spacing: TvScale.px(12)
                            Text {
                                objectName: "tvDownloadTermsBox"
                                anchors.verticalCenter: parent.verticalCenter
                                text: dialog.ticked ? "\u2611" : "\u2610"
                                color: Theme.c.text
                                font.pixelSize: TvScale.px(26)
                                Accessible.ignored: true
                            }
                            TvText {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - TvScale.px(26) - parent.spacing
                                tvStyle: "tvLabel"
                                font.weight: 600
                                wrapMode: Text.Wrap
                                text: dialog.checkText
                            }
                        }
                    }
                }
                Item { width: 1; height: TvScale.px(20) }
                Row {
                    spacing: TvScale.px(12)
                    TvFocus.group: true
                    TvButton {
                        objectName: "tvDownloadTermsCancel"
                        icon: "\u2715"
                        text: dialog.cancelText
                        onSelect: dialog.close(false, true)
                    }
                    TvButton {
                        objectName: "tvDownloadTermsAccept"
                        icon: "\u2B07"
                        primary: true
                        disabled: !dialog.ticked
                        text: dialog.acceptText
                        onSelect: if (dialog.ticked) dialog.close(true, true)
                    }
                }
            }
        }
    }
}
