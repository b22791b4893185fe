import QtQuick
import Vexo
import Vexo.Nav

// The TV player's options panel: one column on the right edge over the player, built from the
// panel's rows (`panel`, a TvPlayerOptions). OK on a control hands its key to the panel; when the
// panel finishes, the route closes with its action. The rows are rebuilt as the video changes,
// so the focus goes back to the control with the same key.
// A focus scope: the navigator focusing the route hands the focus on to the chosen control.
FocusScope {
    id: root
    objectName: "tvPlayerOptions"
    property QtObject panel: null
    property string lastKey: ""
    property bool placed: false

    width: parent ? parent.width : TvScale.px(1280)
    height: parent ? parent.height : TvScale.px(720)
    Accessible.role: Accessible.Dialog
    Accessible.name: panel ? panel.scrimLabel : ""

    function close(value, answered) {
        var route = Nav.routeOf(root)
        var nav = Nav.of(root)
        if (route && nav)
            nav.maybePopRoute(route, value, answered)
    }

    function find(item, key) {
        if (!item)
            return null
        if (item.objectName === key && item.TvFocus && item.TvFocus.focusable)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var hit = find(item.children[i], key)
            if (hit)
                return hit
        }
        return null
    }

    function firstFocusable(item) {
        if (!item)
            return null
        if (item.TvFocus && item.TvFocus.focusable && item.visible && item.objectName !== "")
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var hit = firstFocusable(item.children[i])
            if (hit)
                return hit
        }
        return null
    }

    function settleFocus() {
        if (!panel)
            return
        var key = placed ? lastKey : panel.initialFocus
        var target = key !== "" ? find(column, key) : null
        if (!target && !placed)
            target = firstFocusable(column)
        if (!target && placed)
            target = firstFocusable(column)
        placed = true
        if (target)
            target.forceActiveFocus()
    }

    Component.onCompleted: Qt.callLater(settleFocus)

    Connections {
        target: root.panel
        function onRowsChanged() { Qt.callLater(root.settleFocus) }
        function onFinished(action) { root.close(action, action !== undefined && action !== null) }
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            if (root.panel)
                root.panel.cancel()
            root.close(undefined, false)
            event.accepted = true
        }
    }

    component Mark: Item {
        property bool selected: false
        property bool busy: false
        property color color: Theme.c.text
        implicitWidth: TvScale.px(22)
        implicitHeight: TvScale.px(22)
        Rectangle {
            visible: !parent.busy
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: TvScale.px(2.5)
            border.color: parent.color
            Rectangle {
                visible: parent.parent.selected
                anchors.centerIn: parent
                width: parent.width * 0.5
                height: width
                radius: width / 2
                color: parent.parent.color
            }
        }
        TvBusyRing {
            objectName: "tvChoiceBusy"
            visible: parent.busy
            anchors.fill: parent
            color: parent.color
        }
    }

    // The panel's radio row.
    component ChoiceRow: TvFocusable {
        id: choice
        property string label: ""
        property bool busy: false
        width: parent ? parent.width : implicitWidth
        radius: TvScale.px(10)
        focusScale: 1.02
        text: label
        onActiveFocusChanged: if (activeFocus) root.lastKey = objectName
        onSelect: root.panel.press(objectName)
        Accessible.role: Accessible.RadioButton
        Accessible.checkable: true
        Accessible.checked: selected
        Rectangle {
            implicitHeight: line.implicitHeight + 2 * TvScale.px(12)
            anchors.fill: parent
            radius: TvScale.px(10)
            color: choice.focused ? Theme.c.focus
                 : choice.selected ? Qt.rgba(Theme.c.focus.r, Theme.c.focus.g, Theme.c.focus.b, 0.18)
                 : Theme.c.surfaceHigh
            Rectangle {
                visible: choice.selected && !choice.focused
                width: TvScale.px(3)
                height: parent.height
                color: Theme.c.focus
            }
            Row {
                id: line
                x: TvScale.px(14)
                anchors.verticalCenter: parent.verticalCenter
                spacing: TvScale.px(12)
                Mark {
                    anchors.verticalCenter: parent.verticalCenter
                    selected: choice.selected
                    busy: choice.busy
                    color: choice.focused ? Theme.c.bg : Theme.c.text
                }
                TvText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: choice.width - TvScale.px(22 + 12 + 28)
                    text: choice.label
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: choice.focused ? Theme.c.bg : Theme.c.text
                    Accessible.ignored: true
                }
            }
        }
    }

    component StepButton: TvFocusable {
        id: step
        radius: TvScale.px(10)
        focusScale: 1.06
        onActiveFocusChanged: if (activeFocus) root.lastKey = objectName
        onSelect: root.panel.press(objectName)
        Rectangle {
            implicitWidth: sign.implicitWidth + 2 * TvScale.px(20)
            implicitHeight: sign.implicitHeight + 2 * TvScale.px(12)
            anchors.fill: parent
            radius: TvScale.px(10)
            color: step.focused ? Theme.c.focus : Theme.c.surfaceHigh
            TvText {
                id: sign
                anchors.centerIn: parent
                tvStyle: "tvHeading"
                text: step.text
                color: step.focused ? Theme.c.bg : Theme.c.text
                Accessible.ignored: true
            }
        }
    }

    Rectangle {
        id: side
        objectName: "tvPlayerOptionsColumn"
        anchors.right: parent.right
        width: TvScale.px(492)
        height: parent.height
        color: Theme.c.surface
        TvSurface.color: color

        readonly property var pad: TvSafeArea.tvPanelPadding(false)

        TvScrollHint {
            anchors.fill: parent
            anchors.leftMargin: side.pad.left
            anchors.rightMargin: side.pad.right
            anchors.topMargin: side.pad.top
            anchors.bottomMargin: side.pad.bottom
            Flickable {
                id: flick
                anchors.fill: parent
                contentWidth: width
                contentHeight: column.implicitHeight
                clip: true
                interactive: false
                // Room on both sides for a row's focus frame (5 logical pixels) and its zoom.
                Column {
                    id: column
                    width: flick.width - 20
                    x: 10
                    topPadding: TvScale.px(8)
                    bottomPadding: TvScale.px(24)
                    Repeater {
                        model: root.panel ? root.panel.rows : []
                        Loader {
                            id: slot
                            required property var modelData
                            width: column.width
                            sourceComponent: {
                                switch (modelData.kind) {
                                case "title": return titleRow
                                case "navs": return navsRow
                                case "empty": return emptyRow
                                case "heading": return headingRow
                                case "choice": return choiceRow
                                case "step": return stepRow
                                case "chips": return chipsRow
                                case "note": return noteRow
                                case "sleep": return sleepRow
                                case "action": return actionRow
                                case "gap": return gapRow
                                }
                                return null
                            }
                            property var row: modelData
                        }
                    }
                }
            }
        }
    }

    Component {
        id: titleRow
        TvText {
            objectName: "tvPanelTitle"
            tvStyle: "tvTitleSm"
            text: parent.row.text
            width: parent.width
            elide: Text.ElideRight
        }
    }
    Component {
        id: navsRow
        Item {
            implicitHeight: navs.implicitHeight + TvScale.px(14)
            Row {
                id: navs
                y: TvScale.px(14)
                spacing: TvScale.px(12)
                TvButton {
                    objectName: "tvPanel-prev"
                    icon: "\u25C0"
                    text: parent.parent.parent.row.prev
                    onActiveFocusChanged: if (activeFocus) root.lastKey = objectName
                    onSelect: root.panel.press(objectName)
                }
                TvButton {
                    objectName: "tvPanel-next"
                    icon: "\u25B6"
                    text: parent.parent.parent.row.next
                    disabled: !parent.parent.parent.row.nextEnabled
                    onActiveFocusChanged: if (activeFocus) root.lastKey = objectName
                    onSelect: root.panel.press(objectName)
                }
            }
        }
    }
    Component {
        id: emptyRow
        Item {
            implicitHeight: t.implicitHeight + TvScale.px(20)
            TvText {
                id: t
                objectName: "tvPanelEmpty"
                y: TvScale.px(20)
                width: parent.width
                wrapMode: Text.WordWrap
                color: Theme.c.textSecondary
                text: parent.parent.row.text
            }
        }
    }
    Component {
        id: headingRow
        Item {
            implicitHeight: h.implicitHeight + TvScale.px(18 + 8)
            TvText {
                id: h
                y: TvScale.px(18)
                tvStyle: "tvCaption"
                font.weight: Font.Bold
                text: parent.parent.row.text
            }
        }
    }
    Component {
        id: choiceRow
        Item {
            readonly property var r: parent.row
            implicitHeight: c.implicitHeight + TvScale.px(6)
            ChoiceRow {
                id: c
                objectName: r.key
                label: r.label
                selected: r.selected
                busy: r.busy === true
            }
        }
    }
    Component {
        id: stepRow
        Item {
            readonly property var r: parent.row
            implicitHeight: steps.implicitHeight + TvScale.px(6)
            Row {
                id: steps
                StepButton {
                    id: minus
                    objectName: r.minusKey
                    text: r.minusText
                }
                TvText {
                    objectName: r.valueKey !== "" ? r.valueKey : "tvSubDelayValue"
                    width: column.width - minus.width - plus.width
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: r.value
                }
                StepButton {
                    id: plus
                    objectName: r.plusKey
                    text: r.plusText
                }
            }
        }
    }
    Component {
        id: chipsRow
        Item {
            readonly property var r: parent.row
            implicitHeight: flow.implicitHeight + TvScale.px(6)
            Flow {
                id: flow
                width: parent.width
                spacing: TvScale.px(8)
                Repeater {
                    model: r.chips
                    TvChip {
                        required property var modelData
                        objectName: modelData.key
                        text: modelData.label
                        selected: modelData.selected
                        height: TvScale.px(44)
                        onActiveFocusChanged: if (activeFocus) root.lastKey = objectName
                        onSelect: root.panel.press(objectName)
                    }
                }
            }
        }
    }
    Component {
        id: noteRow
        TvText {
            objectName: parent.row.key
            tvStyle: "tvCaption"
            color: Theme.c.textSecondary
            width: parent.width
            wrapMode: Text.WordWrap
            text: parent.row.text
        }
    }
    Component {
        id: sleepRow
        TvText {
            objectName: "tvSleepCaption"
            tvStyle: "tvCaption"
            width: parent.width
            text: root.panel ? root.panel.sleepCaption : ""
            visible: text !== ""
        }
    }
    Component {
        id: gapRow
        Item { implicitHeight: TvScale.px(12) }
    }
    Component {
        id: actionRow
        Item {
            readonly property var r: parent.row
            implicitHeight: a.implicitHeight + TvScale.px(6)
            TvFocusable {
                id: a
                objectName: r.key
                width: parent.width
                radius: TvScale.px(10)
                focusScale: 1.02
                text: r.label
                onActiveFocusChanged: if (activeFocus) root.lastKey = objectName
                onSelect: root.panel.press(objectName)
                Rectangle {
                    implicitHeight: actLine.implicitHeight + 2 * TvScale.px(12)
                    anchors.fill: parent
                    radius: TvScale.px(10)
                    color: a.focused ? Theme.c.focus : Theme.c.surfaceHigh
                    Row {
                        id: actLine
                        x: TvScale.px(14)
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: TvScale.px(12)
                        Text {
                            width: TvScale.px(22)
                            horizontalAlignment: Text.AlignHCenter
                            anchors.verticalCenter: parent.verticalCenter
                            font.pixelSize: TvScale.px(20)
                            color: a.focused ? Theme.c.bg : Theme.c.text
                            text: ({ record: "\u25CF", history: "\u21BA", calendar: "\u2637", grid: "\u25A6",
                                     info: "\u2139", folder: "\u25A4", globe: "\u2315" })[r.icon] || ""
                            Accessible.ignored: true
                        }
                        TvText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: a.width - TvScale.px(22 + 12 + 28)
                            text: r.label
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: a.focused ? Theme.c.bg : Theme.c.text
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
