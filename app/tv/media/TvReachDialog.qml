import QtQuick
import Vexo
import Vexo.Nav

// How a home server is reached from now on: home only, outside only or both, and, once a login
// is saved, signing in again. The current choice is tinted and marked; Back dismisses.
TvSwallowHeldOk {
    id: dialog
    objectName: "tvReachDialog"
    // The display form of the outside address.
    property string address: ""
    // [{ id, icon, label, current }]; the sign-in tile ("again") last when offered.
    property var choices: []
    property int focusIndex: 0

    implicitWidth: TvScale.px(700)
    implicitHeight: panel.implicitHeight
    width: implicitWidth
    height: implicitHeight

    function close(id) {
        var route = Nav.routeOf(dialog)
        var nav = Nav.of(dialog)
        if (route && nav)
            nav.maybePopRoute(route, id, true)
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
            spacing: TvScale.px(10)

            TvText {
                objectName: "tvRemoteAskTitle"
                width: parent.width
                tvStyle: "tvHeadline"
                wrapMode: Text.Wrap
                text: T.t("How should we add this server?", "Bu sunucuyu nasıl ekleyelim?")
            }
            TvText {
                objectName: "tvRemoteAskLine"
                width: parent.width
                tvStyle: "tvMuted"
                wrapMode: Text.Wrap
                text: T.t("It can also be reached from outside your home at " + dialog.address + ".",
                          "Bu sunucuya evin dışından da " + dialog.address + " adresiyle ulaşılabiliyor.")
            }
            Item { width: 1; height: TvScale.px(6) }
            Column {
                width: parent.width
                spacing: TvScale.px(10)
                TvFocus.group: true
                Repeater {
                    model: dialog.choices
                    TvFocusable {
                        id: choice
                        objectName: modelData.id === "again" ? "tvRemoteSignInAgain" : "tvRemoteReach-" + modelData.id
                        width: parent.width
                        radius: TvScale.px(12)
                        focusScale: 1.02
                        text: modelData.label
                        selected: modelData.current
                        autofocus: modelData.id !== "again" && index === dialog.focusIndex
                        onSelect: dialog.close(modelData.id)

                        Rectangle {
                            implicitHeight: row.implicitHeight + 2 * TvScale.px(14)
                            anchors.fill: parent
                            radius: TvScale.px(12)
                            color: choice.focused ? Theme.c.accent
                                 : modelData.current ? Theme.c.accentSoft
                                 : Theme.c.surface
                            Row {
                                id: row
                                x: TvScale.px(18)
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 2 * TvScale.px(18)
                                spacing: TvScale.px(14)
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.icon
                                    color: choice.focused ? Theme.c.onAccent : Theme.c.text
                                    font.pixelSize: TvScale.px(24)
                                    Accessible.ignored: true
                                }
                                TvText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: row.width - TvScale.px(38) - (mark.visible ? mark.width + row.spacing : 0)
                                    tvStyle: "tvLabel"
                                    wrapMode: Text.Wrap
                                    color: choice.focused ? Theme.c.onAccent : Theme.c.text
                                    text: modelData.label
                                    Accessible.ignored: true
                                }
                                Row {
                                    id: mark
                                    objectName: "tvRemoteCurrent"
                                    visible: modelData.current
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: TvScale.px(4)
                                    Text {
                                        text: "\u2713"
                                        color: choice.focused ? Theme.c.onAccent : Theme.c.accent
                                        font.pixelSize: TvScale.px(16)
                                        Accessible.ignored: true
                                    }
                                    TvText {
                                        tvStyle: "tvCaption"
                                        color: choice.focused ? Theme.c.onAccent : Theme.c.accent
                                        text: T.t("Current", "Şu anki")
                                        Accessible.ignored: true
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
