import QtQuick
import Vexo

// One row of the settings list. A row inside a card draws its part of the card's surface: the
// first one the rounded top, the last one the rounded bottom and the gap to the next card.
FocusScope {
    id: cell
    required property var row
    required property string key
    required property string kind
    property var vm: null
    readonly property bool inCard: !!row && row.inCard === true
    readonly property bool first: !!row && row.first === true
    readonly property bool last: !!row && row.last === true
    readonly property real pad: inCard ? TvScale.px(18) : 0
    readonly property real topPad: inCard && first ? TvScale.px(18) : 0
    readonly property real bottomPad: inCard && last ? TvScale.px(18) : 0
    readonly property real gapBelow: inCard ? (last ? TvScale.px(16) : TvScale.px(10)) : TvScale.px(16)
    readonly property real radius: TvScale.px(12)

    height: topPad + loader.height + bottomPad + gapBelow
    z: activeFocus ? 1 : 0

    // The card's surface behind this row, rounded only at the card's ends.
    Item {
        visible: cell.inCard
        width: parent.width
        height: cell.height - (cell.last ? TvScale.px(16) : 0)
        clip: true
        Rectangle {
            width: parent.width
            y: cell.first ? 0 : -cell.radius
            height: parent.height + (cell.first ? 0 : cell.radius) + (cell.last ? 0 : cell.radius)
            radius: cell.radius
            color: Theme.c.surface
        }
        TvSurface.color: Theme.c.surface
    }

    Loader {
        id: loader
        x: cell.pad
        y: cell.topPad
        width: cell.width - 2 * cell.pad
        focus: true
        TvSurface.color: cell.inCard ? Theme.c.surface : Theme.c.bg
        sourceComponent: {
            switch (cell.kind) {
            case "header": return headerRow
            case "title": return titleRow
            case "text": return textRow
            case "deviceCode": return deviceCodeRow
            case "switch": return switchRow
            case "radio": return radioRow
            case "buttons": return buttonsRow
            case "account": return accountRow
            case "preview": return previewRow
            case "skip": return skipRow
            case "omdb": return omdbRow
            case "open": return openRow
            case "version": return versionRow
            case "mvChips": return mvChipsRow
            }
            return null
        }
    }

    function toneColor(tone) {
        switch (tone) {
        case "error": return Theme.c.danger
        case "warning": return Theme.c.warning
        case "accent": return Theme.c.accent
        case "label": return Theme.c.text
        case "secondary": return Theme.c.textSecondary
        }
        return Theme.c.textSecondary
    }
    function toneStyle(tone) {
        switch (tone) {
        case "label": return "tvLabel"
        case "secondary": return "tvSecondary"
        case "headline": return "tvHeadline"
        }
        return "tvMuted"
    }

    Component {
        id: headerRow
        Row {
            spacing: TvScale.px(14)
            AppLogo {
                anchors.verticalCenter: parent.verticalCenter
                size: TvScale.px(40)
            }
            TvText {
                objectName: "tvSettingsTitle"
                anchors.verticalCenter: parent.verticalCenter
                tvStyle: "tvTitle"
                text: cell.row.title
                Accessible.role: Accessible.Heading
            }
        }
    }
    Component {
        id: titleRow
        Row {
            spacing: TvScale.px(10)
            TvText {
                objectName: cell.key
                tvStyle: "tvHeading"
                text: cell.row.text
                Accessible.role: Accessible.Heading
            }
            Rectangle {
                objectName: cell.key + "Badge"
                visible: cell.row.badge > 0
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(height, badgeText.implicitWidth + TvScale.px(12))
                height: TvScale.px(26)
                radius: height / 2
                color: Theme.c.accent
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: cell.row.badge
                    color: "white"
                    font.pixelSize: TvScale.px(15)
                    font.bold: true
                }
            }
        }
    }
    Component {
        id: textRow
        TvText {
            objectName: cell.key
            tvStyle: cell.toneStyle(cell.row.tone)
            color: cell.toneColor(cell.row.tone)
            font.weight: cell.row.tone === "label" ? Font.DemiBold : Font.Normal
            wrapMode: Text.Wrap
            text: cell.row.text
            Accessible.role: cell.row.live ? Accessible.AlertMessage : Accessible.StaticText
        }
    }
    Component {
        id: deviceCodeRow
        Row {
            TvText {
                tvStyle: "tvHeadline"
                text: cell.row.label
            }
            TvText {
                objectName: "tvDeviceCodeValue"
                tvStyle: "tvHeadline"
                font.weight: 800
                font.letterSpacing: 1.5
                text: cell.row.code
            }
        }
    }
    Component {
        id: switchRow
        TvSettingsTile {
            objectName: cell.key
            title: cell.row.title
            hint: cell.row.hint
            stateWord: cell.row.on ? T.t("On", "Açık") : T.t("Off", "Kapalı")
            mark: cell.row.on ? "\u2B24" : "\u25EF"
            markOn: cell.row.on
            text: cell.row.title + ", " + cell.row.hint + ", " + stateWord
            onSelect: cell.vm.activate(cell.key)
        }
    }
    Component {
        id: radioRow
        TvSettingsTile {
            objectName: cell.key
            lead: cell.row.selected ? "\u25C9" : "\u25CB"
            title: cell.row.title
            hint: cell.row.hint
            selected: cell.row.selected
            text: cell.row.hint !== "" ? cell.row.title + ", " + cell.row.hint : cell.row.title
            onSelect: cell.vm.activate(cell.key)
        }
    }
    Component {
        id: accountRow
        TvSettingsTile {
            objectName: cell.key
            lead: cell.row.active ? "\u25C9" : "\u25CB"
            title: cell.row.name
            hint: cell.row.sub
            stateWord: cell.row.active ? cell.row.inUse : ""
            mark: "\u22EF"
            raised: true
            selected: cell.row.active
            text: cell.row.a11y
            onSelect: cell.vm.activate(cell.key)
        }
    }
    Component {
        id: openRow
        TvSettingsTile {
            objectName: cell.key
            title: cell.row.title
            hint: cell.row.sub
            mark: "\u25A6"
            text: cell.row.title + ", " + cell.row.sub
            onSelect: cell.vm.activate(cell.key)
        }
    }
    Component {
        id: buttonsRow
        Column {
            spacing: TvScale.px(8)
            TvText {
                visible: (cell.row.label || "") !== ""
                tvStyle: "tvLabel"
                font.weight: Font.DemiBold
                text: cell.row.label || ""
            }
            Flow {
                id: flow
                width: parent.width
                spacing: cell.row.column ? TvScale.px(12) : TvScale.px(14)
                flow: Flow.LeftToRight
                // Counted, not listed: the same number of buttons keeps every button (and the
                // focus on one) through a redraw.
                Repeater {
                    model: cell.row.buttons.length
                    Item {
                        id: slot
                        required property int index
                        readonly property var b: cell.row.buttons[index]
                        width: cell.row.column ? flow.width : (b.plain ? plainText.implicitWidth : button.implicitWidth)
                        height: b.plain ? Math.max(plainText.implicitHeight, TvScale.px(44)) : button.implicitHeight
                        TvText {
                            id: plainText
                            objectName: slot.b.key
                            visible: slot.b.plain
                            anchors.verticalCenter: parent.verticalCenter
                            tvStyle: "tvLabel"
                            text: slot.b.label
                        }
                        TvButton {
                            id: button
                            objectName: slot.b.key
                            visible: !slot.b.plain
                            width: cell.row.column ? slot.width : implicitWidth
                            icon: slot.b.icon
                            text: slot.b.label
                            selected: slot.b.selected
                            primary: slot.b.primary
                            disabled: !slot.b.enabled
                            busy: slot.b.busy
                            semanticLabel: slot.b.a11y
                            onSelect: cell.vm.activate(slot.b.key)
                        }
                    }
                }
                TvText {
                    objectName: cell.key + "Note"
                    visible: cell.row.note !== ""
                    width: cell.row.column ? flow.width : Math.min(implicitWidth, flow.width)
                    height: Math.max(implicitHeight, TvScale.px(44))
                    verticalAlignment: Text.AlignVCenter
                    tvStyle: "tvMuted"
                    color: cell.toneColor(cell.row.noteTone)
                    wrapMode: Text.Wrap
                    text: cell.row.note
                    Accessible.role: Accessible.AlertMessage
                }
            }
        }
    }
    Component {
        id: previewRow
        Rectangle {
            objectName: "tvSubPreviewBox"
            height: TvScale.px(72)
            radius: TvScale.px(10)
            color: "#101418"
            Rectangle {
                anchors.centerIn: sample
                width: sample.implicitWidth + TvScale.px(16)
                height: sample.implicitHeight + TvScale.px(6)
                color: cell.row.backColor
                radius: TvScale.px(4)
            }
            Text {
                id: sample
                objectName: "tvSubPreviewText"
                anchors.centerIn: parent
                text: cell.row.text
                color: cell.row.textColor
                font.pixelSize: TvScale.px(cell.row.size)
                font.bold: cell.row.bold
                style: cell.row.outline ? Text.Outline : Text.Normal
                styleColor: cell.row.outlineColor
            }
        }
    }
    Component {
        id: skipRow
        Flow {
            spacing: TvScale.px(12)
            TvText {
                height: TvScale.px(48)
                verticalAlignment: Text.AlignVCenter
                tvStyle: "tvLabel"
                font.weight: Font.DemiBold
                text: cell.row.label
            }
            TvButton {
                objectName: "tvSkipDown"
                icon: "\u2212"
                text: cell.row.minusLabel
                disabled: !cell.row.minusEnabled
                semanticLabel: cell.row.minusA11y
                onSelect: cell.vm.activate("tvSkipDown")
            }
            TvTextField {
                id: skipField
                objectName: "tvSkipField"
                fieldWidth: TvScale.px(220)
                label: cell.row.fieldLabel
                hint: cell.row.fieldHint
                inputMethodHints: Qt.ImhDigitsOnly
                text: cell.row.text
                onTextChanged: cell.vm.edited("tvSkipField", text)
                onSubmitted: (value) => cell.vm.submitted("tvSkipField", value)
                // A stored value the field must show again (letters typed, a clamped number).
                property int rev: cell.row.rev
                onRevChanged: text = cell.row.text
            }
            TvButton {
                objectName: "tvSkipUp"
                icon: "+"
                text: cell.row.plusLabel
                disabled: !cell.row.plusEnabled
                semanticLabel: cell.row.plusA11y
                onSelect: cell.vm.activate("tvSkipUp")
            }
        }
    }
    Component {
        id: omdbRow
        Flow {
            spacing: TvScale.px(12)
            TvTextField {
                objectName: "tvOmdbKey"
                fieldWidth: TvScale.px(420)
                label: cell.row.fieldLabel
                obscure: true
                text: cell.row.text
                onTextChanged: cell.vm.edited("tvOmdbKey", text)
            }
            TvButton {
                objectName: "tvOmdbSave"
                icon: "\u2714"
                text: cell.row.saveLabel
                onSelect: cell.vm.activate("tvOmdbSave")
            }
            TvText {
                objectName: "tvOmdbNote"
                visible: cell.row.note !== ""
                height: TvScale.px(48)
                verticalAlignment: Text.AlignVCenter
                tvStyle: "tvMuted"
                text: cell.row.note
                Accessible.role: Accessible.AlertMessage
            }
        }
    }
    Component {
        id: mvChipsRow
        Item {
            implicitHeight: chips.implicitHeight + TvScale.px(8)
            TvMultiviewLayoutChips {
                id: chips
                y: TvScale.px(8)
                width: parent.width
            }
        }
    }
    Component {
        id: versionRow
        TvText {
            objectName: "tvAppVersion"
            topPadding: TvScale.px(8)
            bottomPadding: TvScale.px(24)
            tvStyle: "tvMuted"
            text: cell.row.text
        }
    }
}
