import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Multiview

// How many screens and how they are arranged: three count chips and one card per layout.
Item {
    id: sheet
    objectName: "multiviewSetup"
    property int count: 2
    property bool portrait: false
    property real glyphAspect: 0.5625
    signal done(var value)
    implicitWidth: 560
    implicitHeight: Math.min(hint.implicitHeight, (Window.window ? Window.window.height : 800) * 0.85)

    MultiviewSetupModel {
        id: sm
        portrait: sheet.portrait
        glyphAspect: sheet.glyphAspect
    }
    Component.onCompleted: sm.count = sheet.count

    ScrollMoreHint {
        id: hint
        anchors.fill: parent
        peekOnShow: true
        bandHeight: 40
        chevronSize: 20
        bottomInset: 0

        Flickable {
            implicitHeight: column.implicitHeight
            contentWidth: width
            contentHeight: column.implicitHeight
            clip: true
            Column {
                id: column
                width: parent.width
                padding: 20
                spacing: 14
                Label {
                    width: column.width - 40
                    text: T.t("Multiview Layout", "Çoklu Ekran Düzeni")
                    color: Theme.c.text
                    font.pixelSize: 18
                    font.bold: true
                }
                Label {
                    width: column.width - 40
                    wrapMode: Text.WordWrap
                    text: T.t("Choose how many screens and how they are arranged. You can change it any time.",
                              "Kaç ekran olacağını ve nasıl yerleşeceğini seçin. İstediğiniz zaman değiştirebilirsiniz.")
                    color: Theme.c.textMuted
                }
                Row {
                    spacing: 8
                    Repeater {
                        model: sm.chips
                        delegate: Chip {
                            required property var modelData
                            objectName: "mvSetupCount" + modelData.count
                            checkMark: false
                            checked: modelData.selected
                            text: modelData.label
                            onClicked: sm.count = modelData.count
                        }
                    }
                }
                Flow {
                    width: column.width - 40
                    spacing: 12
                    Repeater {
                        model: sm.cards
                        delegate: AbstractButton {
                            id: card
                            required property var modelData
                            objectName: "mvLayoutCard" + modelData.index
                            padding: 10
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.label
                            Accessible.checked: modelData.selected
                            background: Rectangle {
                                radius: 10
                                border.width: 2
                                border.color: card.modelData.selected ? Theme.c.accent : Theme.c.outline
                                color: card.modelData.selected ? Theme.c.selectedFill : Theme.c.surface
                            }
                            contentItem: Column {
                                spacing: 8
                                LayoutGlyph {
                                    rects: card.modelData.rects
                                    selected: card.modelData.selected
                                    numbered: true
                                    aspect: sm.glyphAspect
                                    glyphWidth: sm.glyphAspect > 1 ? 84 : 112
                                }
                                Label {
                                    text: card.modelData.label
                                    font.pixelSize: 13
                                    font.weight: 600
                                    color: card.modelData.selected ? Theme.c.text : Theme.c.textSecondary
                                }
                            }
                            onClicked: sheet.done(sm.choose(modelData.index))
                        }
                    }
                }
            }
        }
    }
}
