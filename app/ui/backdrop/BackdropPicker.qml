import QtQuick
import QtQuick.Controls
import Vexo

// The page backdrop block of the appearance settings: four swatches with live previews and,
// while the own picture is in use, Adjust position and Change picture.
Item {
    id: picker
    objectName: "backdropPicker"
    readonly property bool hasPicture: AppLook.backdropImageUrl.toString() !== ""
    readonly property int current: AppLook.backdrop
    implicitWidth: 420
    implicitHeight: column.implicitHeight + 20

    BackdropPickerModel {
        id: model
        view: picker
    }

    Column {
        id: column
        x: 16
        y: 8
        width: parent.width - 32
        spacing: 0

        Row {
            spacing: 16
            ShellGlyph {
                name: "wallpaper"
                size: 20
                color: Theme.c.textSecondary
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: T.t("Background", "Arka plan")
                font.pixelSize: 16
                color: Theme.c.text
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Item { width: 1; height: 12 }
        Flow {
            width: parent.width
            spacing: 12
            Repeater {
                model: [
                    { kind: 0, name: "plain", label: T.t("Plain", "Düz") },
                    { kind: 1, name: "grain", label: T.t("Grain", "Doku") },
                    { kind: 2, name: "glow", label: T.t("Glow", "Işıltı") },
                    { kind: 3, name: "image", label: T.t("My picture", "Kendi resmim") }
                ]
                delegate: AbstractButton {
                    id: swatch
                    required property var modelData
                    readonly property bool selected: picker.current === modelData.kind
                    objectName: "backdrop-" + modelData.name
                    width: 92
                    height: tile.height + 6 + caption.height
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checked: selected
                    Accessible.checkable: true
                    onClicked: model.chooseKind(modelData.kind)

                    Rectangle {
                        id: tile
                        width: parent.width
                        height: 64
                        radius: 10
                        color: Theme.c.surfaceHigh
                        clip: true
                        Accessible.ignored: true
                        BackdropPaint {
                            anchors.fill: parent
                            anchors.margins: swatch.selected ? 3 : 1
                            visible: swatch.modelData.kind !== 3 || picker.hasPicture
                            kind: swatch.modelData.kind
                        }
                        ShellGlyph {
                            anchors.centerIn: parent
                            visible: swatch.modelData.kind === 3 && !picker.hasPicture
                            name: "add_photo"
                            size: 26
                            color: Theme.c.textSecondary
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 10
                            color: swatch.down ? Theme.alpha(Theme.c.text, 0.12)
                                 : swatch.hovered ? Theme.alpha(Theme.c.text, 0.06) : "transparent"
                            border.width: swatch.selected ? 3 : 1
                            border.color: swatch.selected ? Theme.c.accent : Theme.c.outline
                        }
                    }
                    Label {
                        id: caption
                        y: tile.height + 6
                        width: parent.width
                        text: swatch.modelData.label
                        font.pixelSize: 13
                        font.weight: swatch.selected ? 700 : 500
                        color: swatch.selected ? Theme.c.text : Theme.c.textSecondary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Accessible.ignored: true
                    }
                    // The keyboard's focus ring round tile and caption.
                    Rectangle {
                        z: 10
                        anchors.fill: parent
                        radius: 12
                        color: "transparent"
                        visible: swatch.visualFocus
                        border.width: 3
                        border.color: Theme.c.focus
                        Accessible.ignored: true
                    }
                }
            }
        }
        Item { width: 1; height: 8; visible: adjustRow.visible }
        Flow {
            id: adjustRow
            width: parent.width
            spacing: 8
            visible: picker.current === 3 && picker.hasPicture
            Button {
                id: adjustButton
                objectName: "backdropAdjust"
                flat: true
                text: T.t("Adjust position", "Konumu ayarla")
                contentItem: Row {
                    spacing: 8
                    ShellGlyph {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "crop"
                        size: 18
                        color: adjustButton.foreground
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: T.t("Adjust position", "Konumu ayarla")
                        font: adjustButton.font
                        color: adjustButton.foreground
                    }
                }
                onClicked: model.adjust()
            }
            Button {
                id: changeButton
                objectName: "backdropChange"
                flat: true
                text: T.t("Change picture", "Resmi değiştir")
                contentItem: Row {
                    spacing: 8
                    ShellGlyph {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "photo_library"
                        size: 18
                        color: changeButton.foreground
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: T.t("Change picture", "Resmi değiştir")
                        font: changeButton.font
                        color: changeButton.foreground
                    }
                }
                onClicked: model.change()
            }
        }
        Item { width: 1; height: 4 }
        Label {
            width: parent.width
            text: T.t("The pages' background; the player's picture area always stays black.",
                      "Sayfaların arka planı; oynatıcının görüntü alanı her zaman siyah kalır.")
            font.pixelSize: 13
            color: Theme.c.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
