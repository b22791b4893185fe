import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// Where a download goes: this device or a saved WebDAV/FTP server (with a folder on it); the
// servers that take no files are listed disabled with the reason.
Item {
    id: sheet
    objectName: "destinationSheet"
    // A DestinationSheet.
    property var model: null
    signal done(var value)
    implicitWidth: 440
    implicitHeight: body.implicitHeight + 16 + Qt.inputMethod.keyboardRectangle.height

    Connections {
        target: sheet.model
        ignoreUnknownSignals: true
        function onCloseRequested(value) { sheet.done(value) }
    }

    ColumnLayout {
        id: body
        x: 16
        width: parent.width - 32
        spacing: 8

        Label {
            Layout.fillWidth: true
            Layout.rightMargin: 32
            text: sheet.model ? sheet.model.title : ""
            font.pixelSize: 16
            font.weight: 700
            elide: Text.ElideRight
        }

        ScrollMoreHint {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(implicitHeight, sheet.Window.height > 0 ? sheet.Window.height * 0.6 : 400)

            Flickable {
                implicitHeight: rows.implicitHeight
                contentWidth: width
                contentHeight: rows.implicitHeight
                clip: true
                interactive: contentHeight > height
                Column {
                    id: rows
                    width: parent.width
                    spacing: 2
                    Repeater {
                        model: sheet.model ? sheet.model.choices : []
                        delegate: ItemDelegate {
                            id: row
                            required property var modelData
                            focusPolicy: Qt.StrongFocus
                            objectName: "destination_" + modelData.id
                            width: rows.width
                            height: modelData.subtitle.length ? 60 : 52
                            enabled: modelData.enabled
                            horizontalPadding: 8
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: modelData.title
                            Accessible.checked: modelData.selected
                            onClicked: sheet.model.activate(modelData.id)
                            contentItem: RowLayout {
                                spacing: 14
                                ShellGlyph {
                                    Layout.preferredWidth: 24
                                    name: row.modelData.icon
                                    size: 20
                                    color: row.modelData.selected ? Theme.c.accentText
                                         : row.modelData.enabled ? Theme.c.text : Theme.c.textSecondary
                                }
                                Column {
                                    Layout.fillWidth: true
                                    Label {
                                        width: parent.width
                                        text: row.modelData.title
                                        color: row.modelData.enabled ? Theme.c.text : Theme.c.textSecondary
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                    Label {
                                        width: parent.width
                                        visible: text.length > 0
                                        text: row.modelData.subtitle
                                        font.pixelSize: 12
                                        color: Theme.c.textSecondary
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                }
                                // The radio mark, or a no-entry sign on a row that cannot be chosen.
                                Rectangle {
                                    visible: row.modelData.enabled
                                    Layout.preferredWidth: 20
                                    Layout.preferredHeight: 20
                                    radius: 10
                                    color: "transparent"
                                    border.width: 2
                                    border.color: row.modelData.selected ? Theme.c.accent : Theme.c.outline
                                    Rectangle {
                                        anchors.centerIn: parent
                                        width: 10
                                        height: 10
                                        radius: 5
                                        color: Theme.c.accent
                                        visible: row.modelData.selected
                                    }
                                }
                                ShellGlyph {
                                    visible: !row.modelData.enabled
                                    Layout.preferredWidth: 20
                                    name: "no_entry"
                                    size: 18
                                    color: Theme.c.textSecondary
                                }
                            }
                        }
                    }
                    Label {
                        objectName: "destinationNoServer"
                        visible: text.length > 0
                        width: parent.width
                        padding: 8
                        text: sheet.model ? sheet.model.noServerNote : ""
                        font.pixelSize: 13
                        color: Theme.c.textSecondary
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "destinationReadOnly"
                        visible: text.length > 0
                        width: parent.width
                        padding: 8
                        text: sheet.model ? sheet.model.readOnlyNote : ""
                        font.pixelSize: 13
                        color: Theme.c.textSecondary
                        wrapMode: Text.Wrap
                    }
                    RowLayout {
                        visible: sheet.model ? sheet.model.folderShown : false
                        width: parent.width
                        spacing: 10
                        ShellGlyph {
                            Layout.leftMargin: 8
                            name: "folder"
                            size: 18
                            color: Theme.c.textSecondary
                        }
                        TextField {
                            id: folder
                            objectName: "destinationFolder"
                            Layout.fillWidth: true
                            placeholderText: sheet.model ? sheet.model.folderHint : ""
                            Accessible.name: sheet.model ? sheet.model.folderLabel : ""
                            text: sheet.model ? sheet.model.folder : ""
                            onTextEdited: sheet.model.folder = text
                        }
                    }
                    Label {
                        visible: sheet.model ? sheet.model.folderShown : false
                        leftPadding: 40
                        text: sheet.model ? sheet.model.folderLabel : ""
                        font.pixelSize: 12
                        color: Theme.c.textSecondary
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8
            Button {
                objectName: "destinationCancel"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: sheet.model ? sheet.model.cancelText : ""
                onClicked: sheet.model.cancel()
            }
            Button {
                objectName: "destinationConfirm"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                highlighted: true
                text: sheet.model ? sheet.model.confirmText : ""
                onClicked: sheet.model.confirm()
            }
        }
    }
}
