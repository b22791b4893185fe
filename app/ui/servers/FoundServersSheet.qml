import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// The servers a scan found that are not saved yet: DLNA ones are added with a tap, the others
// open the form filled in.
Item {
    id: sheet
    objectName: "foundServersSheet"
    // A FoundServersSheet.
    property var model: null
    signal done(var value)
    readonly property real windowHeight: sheet.Window.height > 0 ? sheet.Window.height : 800
    implicitWidth: 480
    implicitHeight: Math.min(windowHeight * 0.8 - 20, heading.implicitHeight + 12 + rows.implicitHeight + 16)

    Connections {
        target: sheet.model
        ignoreUnknownSignals: true
        function onCloseRequested(value) { sheet.done(value) }
    }

    Label {
        id: heading
        x: 20
        width: parent.width - 72
        text: sheet.model ? sheet.model.title : ""
        font.pixelSize: 18
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }
    ScrollMoreHint {
        anchors.top: heading.bottom
        anchors.topMargin: 12
        width: parent.width
        height: parent.height - heading.height - 12
        fadeDefault: Theme.c.surface
        Flickable {
            anchors.fill: parent
            contentWidth: width
            contentHeight: rows.implicitHeight
            clip: true
            interactive: contentHeight > height
            Column {
                id: rows
                width: parent.width
                Repeater {
                    model: sheet.model ? sheet.model.rows : []
                    ItemDelegate {
                        id: row
                        required property var modelData
                        objectName: modelData.key
                        width: rows.width
                        height: 60
                        horizontalPadding: 20
                        Accessible.name: modelData.text
                        onClicked: sheet.model.activate(modelData.id)
                        contentItem: RowLayout {
                            spacing: 14
                            ShellGlyph { name: row.modelData.icon; size: 20; color: Theme.c.accentText }
                            Column {
                                Layout.fillWidth: true
                                Label { width: parent.width; text: row.modelData.text; elide: Text.ElideRight }
                                Label {
                                    width: parent.width
                                    text: row.modelData.subtitle
                                    color: Theme.c.textSecondary
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                }
                            }
                            ShellGlyph {
                                name: row.modelData.trailing
                                size: 20
                                color: Theme.c.text
                                Accessible.ignored: false
                                Accessible.name: row.modelData.trailing === "add" ? T.t("Add server", "Sunucu ekle")
                                                                                  : row.modelData.subtitle
                            }
                        }
                    }
                }
            }
        }
    }
}
