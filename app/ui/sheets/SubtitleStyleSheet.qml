import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Sheets

// The look of subtitles everywhere: a live preview, text and background colours, size, outline
// and bold. Each tap is stored at once.
Item {
    id: sheet
    objectName: "subtitleStyleSheet"
    // A SubtitleStyleSheetModel.
    property var model: null
    signal done(var value)
    implicitWidth: 480
    implicitHeight: Math.min(hint.implicitHeight, (Window.window ? Window.window.height : 800) * 0.85)

    component SectionLabel: Label {
        topPadding: 8
        leftPadding: 20
        color: Theme.c.textSecondary
        font.pixelSize: 13
        font.weight: 600
    }

    component Swatches: Flow {
        id: flow
        property var swatches: []
        property string keyPrefix: ""
        signal picked(real value)
        leftPadding: 20
        rightPadding: 20
        spacing: 12
        Repeater {
            model: flow.swatches
            delegate: AbstractButton {
                id: chip
                required property var modelData
                objectName: flow.keyPrefix + modelData.label
                width: 48
                height: 48
                checkable: false
                checked: modelData.selected
                Accessible.name: modelData.label
                onClicked: flow.picked(modelData.value)
                background: Rectangle {
                    anchors.fill: parent
                    anchors.margins: 3
                    radius: width / 2
                    color: chip.modelData.none ? Theme.c.surfaceHigh : chip.modelData.color
                    border.width: chip.modelData.selected ? 3 : 1
                    border.color: chip.modelData.selected ? Theme.c.accent : Theme.c.divider
                }
                contentItem: Label {
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 20
                    visible: chip.modelData.none || chip.modelData.selected
                    text: chip.modelData.none ? "\u2298" : "\u2713"
                    color: chip.modelData.none ? Theme.c.textSecondary : "#ffffff"
                    style: chip.modelData.none ? Text.Normal : Text.Raised
                    styleColor: "#000000"
                }
            }
        }
    }

    ScrollMoreHint {
        id: hint
        anchors.fill: parent
        peekOnShow: true
        cutLastRow: true
        bandHeight: 40
        chevronSize: 20
        bottomInset: 0

        Flickable {
            implicitHeight: rows.implicitHeight
            contentWidth: width
            contentHeight: rows.implicitHeight
            clip: true
            Column {
                id: rows
                width: parent.width
                spacing: 8
                bottomPadding: 12
                RowLayout {
                    width: parent.width
                    spacing: 8
                    Label {
                        Layout.leftMargin: 20
                        text: "\u2263"
                        color: Theme.c.text
                        font.pixelSize: 18
                    }
                    Label {
                        Layout.fillWidth: true
                        text: T.t("Subtitle Style", "Altyazı Stili")
                        color: Theme.c.text
                        font.pixelSize: 18
                        font.bold: true
                    }
                    Button {
                        objectName: "styleReset"
                        Layout.rightMargin: 48
                        flat: true
                        text: T.t("Reset", "Sıfırla")
                        onClicked: sheet.model.reset()
                    }
                }
                Rectangle {
                    objectName: "subtitleStylePreview"
                    x: 20
                    width: parent.width - 40
                    height: 108
                    radius: 10
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#16161a" }
                        GradientStop { position: 0.5; color: Qt.tint("#000000", Qt.alpha(Theme.c.accent, 0.28)) }
                        GradientStop { position: 1; color: Qt.tint("#000000", Qt.alpha("#ffffff", 0.18)) }
                    }
                    Rectangle {
                        anchors.centerIn: sample
                        width: sample.contentWidth + 12
                        height: sample.contentHeight + 4
                        radius: 4
                        color: sheet.model ? sheet.model.boxColor : "transparent"
                        visible: color.a > 0
                    }
                    SubtitleShadows {
                        source: sample
                        shadows: sheet.model ? sheet.model.shadows : []
                    }
                    Text {
                        id: sample
                        anchors.centerIn: parent
                        width: parent.width - 24
                        horizontalAlignment: Text.AlignHCenter
                        text: T.t("Sample subtitle", "Örnek altyazı")
                        color: sheet.model ? sheet.model.textColor : "white"
                        font.pixelSize: sheet.model ? sheet.model.previewFontSize : 22
                        font.weight: sheet.model && sheet.model.bold ? 800 : 600
                    }
                }
                SectionLabel { text: T.t("Text Color", "Metin Rengi") }
                Swatches {
                    width: parent.width
                    keyPrefix: "textSwatch_"
                    swatches: sheet.model ? sheet.model.textSwatches : []
                    onPicked: value => sheet.model.pickText(value)
                }
                SectionLabel { text: T.t("Background", "Arka Plan") }
                Swatches {
                    width: parent.width
                    keyPrefix: "backgroundSwatch_"
                    swatches: sheet.model ? sheet.model.backgroundSwatches : []
                    onPicked: value => sheet.model.pickBackground(value)
                }
                RowLayout {
                    width: parent.width
                    spacing: 4
                    Label {
                        Layout.fillWidth: true
                        Layout.leftMargin: 20
                        text: T.t("Size", "Boyut")
                        color: Theme.c.text
                    }
                    ToolButton {
                        objectName: "styleSmaller"
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 48
                        padding: 0
                        text: "A\u2212"
                        enabled: sheet.model && sheet.model.canShrink
                        ToolTip.visible: hovered
                        ToolTip.text: T.t("Smaller subtitles", "Altyazıyı küçült")
                        onClicked: sheet.model.stepScale(-0.1)
                    }
                    Label {
                        objectName: "styleScaleValue"
                        Layout.preferredWidth: 52
                        font.weight: 600
                        horizontalAlignment: Text.AlignHCenter
                        text: sheet.model ? sheet.model.scaleValue : ""
                        color: Theme.c.text
                    }
                    ToolButton {
                        objectName: "styleLarger"
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 48
                        padding: 0
                        text: "A+"
                        enabled: sheet.model && sheet.model.canGrow
                        ToolTip.visible: hovered
                        ToolTip.text: T.t("Larger subtitles", "Altyazıyı büyüt")
                        onClicked: sheet.model.stepScale(0.1)
                    }
                    Item { Layout.preferredWidth: 12 }
                }
                Switch {
                    objectName: "styleOutline"
                    x: 12
                    text: T.t("Outline", "Kenarlık")
                    checked: sheet.model ? sheet.model.outline : true
                    onToggled: sheet.model.setOutline(checked)
                }
                Switch {
                    objectName: "styleBold"
                    x: 12
                    text: T.t("Bold", "Kalın")
                    checked: sheet.model ? sheet.model.bold : false
                    onToggled: sheet.model.setBold(checked)
                }
            }
        }
    }
}
