import QtQuick
import Vexo
import Vexo.Nav

// The TV's PIN pad: dots, the message slot, a 3 × 4 grid of keys for the remote and the number
// keys of the remote itself (a held key types once). In an ask it closes its route with the PIN
// (or without a result on Cancel); in the launch gate it never closes itself.
FocusScope {
    id: pad
    objectName: "tvPinPad"
    property string title: "PIN"
    property string message: ""
    property bool checksLock: true
    property bool inGate: false
    // A TvPinPadModel mode: 0 check and open adult content, 1 check only, 2 new PIN, 3 again.
    property int mode: 0
    // The second pad of a new PIN: the first entry, which this one must repeat.
    property string expectedPin: ""
    readonly property alias pinState: padState
    signal accepted(string pin)
    signal forgot()

    implicitWidth: Math.min(TvScale.px(560), card.implicitWidth)
    implicitHeight: card.implicitHeight
    width: implicitWidth
    height: implicitHeight

    Component.onCompleted: {
        if (expectedPin !== "") {
            padState.setExpected(expectedPin)
            expectedPin = ""
        }
    }

    TvPinPadModel {
        id: padState
        mode: pad.mode
        checksLock: pad.checksLock
        inGate: pad.inGate
        onAccepted: (pin) => {
            pad.accepted(pin)
            if (!pad.inGate)
                pad.closeWith(pin, true)
        }
    }

    function closeWith(value, answered) {
        var route = Nav.routeOf(pad)
        var nav = Nav.of(pad)
        if (route && nav)
            nav.maybePopRoute(route, value, answered)
    }
    function typeDigit(d, fromKey) {
        if (padState.type(d, fromKey) && keys.itemAt(11))
            keys.itemAt(11).forceActiveFocus()
    }

    // Digits and delete from the remote act on key-down only; their repeats and releases are
    // used up, so a held key types once. Other keys go on to the keys and the key map.
    Keys.onPressed: (event) => {
        var d = TvKeys.digitOf(event.key)
        if (d >= 0) {
            if (!event.isAutoRepeat)
                pad.typeDigit(d, true)
            event.accepted = true
        } else if (event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete) {
            if (!event.isAutoRepeat)
                padState.remove()
            event.accepted = true
        }
    }
    Keys.onReleased: (event) => {
        if (TvKeys.digitOf(event.key) >= 0 || event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete)
            event.accepted = true
    }

    Rectangle {
        id: card
        anchors.fill: parent
        implicitWidth: column.implicitWidth + 2 * TvScale.px(32)
        implicitHeight: column.implicitHeight + 2 * TvScale.px(22)
        radius: TvScale.px(18)
        color: Theme.c.surfaceHigh
        TvSurface.color: color

        Column {
            id: column
            anchors.centerIn: parent
            spacing: TvScale.px(12)
            width: Math.max(grid.implicitWidth, TvScale.px(420))

            TvText {
                width: parent.width
                tvStyle: "tvTitleSm"
                horizontalAlignment: Text.AlignHCenter
                text: pad.title
            }
            TvText {
                width: parent.width
                visible: text !== ""
                tvStyle: "tvMuted"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: pad.message
            }
            Row {
                objectName: "tvPinDots"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: TvScale.px(14)
                Accessible.role: Accessible.Indicator
                Accessible.name: padState.count + T.t(" digits entered", " rakam girildi")
                Repeater {
                    model: padState.dots
                    Rectangle {
                        readonly property bool on: index < padState.count
                        objectName: "tvPinDot." + index + "." + (on ? "on" : "off")
                        width: TvScale.px(18)
                        height: width
                        radius: width / 2
                        color: on ? Theme.c.text : "transparent"
                        border.width: 2
                        border.color: Theme.c.text
                        Accessible.ignored: true
                    }
                }
            }
            Item {
                width: parent.width
                height: 48
                TvText {
                    objectName: "tvPinMessage"
                    anchors.fill: parent
                    tvStyle: "tvBody"
                    color: Theme.c.danger
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: padState.message
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }
            Grid {
                id: grid
                anchors.horizontalCenter: parent.horizontalCenter
                columns: 3
                spacing: TvScale.px(12)
                TvFocus.group: true
                Repeater {
                    id: keys
                    model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "del", "0", "ok"]
                    TvFocusable {
                        id: key
                        readonly property string name: modelData
                        objectName: "tvPinKey." + name
                        TvFocus.label: name === "ok" ? "pin.ok" : ""
                        width: TvScale.px(88)
                        height: TvScale.px(60)
                        radius: TvScale.px(12)
                        focusScale: 1.04
                        autofocus: name === "1"
                        text: name === "del" ? T.t("Delete", "Sil") : name === "ok" ? T.t("OK", "Tamam") : name
                        readonly property var colors: TvPill.of(Theme.c, focused, name === "ok", true, false)
                        onSelect: {
                            if (name === "del")
                                padState.remove()
                            else if (name === "ok")
                                padState.send()
                            else
                                pad.typeDigit(parseInt(name), false)
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: key.radius
                            color: key.colors.background
                            border.width: 2
                            border.color: key.colors.border
                            Text {
                                anchors.centerIn: parent
                                text: key.name === "del" ? "\u232B" : key.name === "ok" ? "\u2713" : key.name
                                color: key.colors.foreground
                                font.pixelSize: TvScale.px(26)
                                font.weight: Font.DemiBold
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: TvScale.px(14)
                visible: forgotButton.visible || cancelButton.visible
                TvFocus.group: true
                TvButton {
                    id: forgotButton
                    objectName: "tvPinForgot"
                    visible: pad.checksLock
                    text: T.t("Forgot PIN", "PIN'i Unuttum")
                    onSelect: {
                        pad.forgot()
                        TvAdultPin.forgot(pad)
                    }
                }
                TvButton {
                    id: cancelButton
                    objectName: "tvPinCancel"
                    visible: !pad.inGate
                    text: T.t("Cancel", "Vazgeç")
                    onSelect: pad.closeWith(undefined, false)
                }
            }
        }
    }
}
