import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// After a scan that found nothing: a hint, scan again or add a server by its address.
Item {
    id: sheet
    objectName: "scanHintSheet"
    property var model: null
    signal done(var value)
    implicitWidth: 440
    implicitHeight: body.implicitHeight + 20

    Connections {
        target: sheet.model
        ignoreUnknownSignals: true
        function onCloseRequested(value) { sheet.done(value) }
    }

    ColumnLayout {
        id: body
        x: 20
        width: parent.width - 40
        spacing: 14
        ShellGlyph { name: "network_search"; size: 28; color: Theme.c.accentText }
        Label {
            objectName: "homeMediaScanHint"
            Layout.fillWidth: true
            text: sheet.model ? sheet.model.title : ""
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Button {
                Layout.fillWidth: true
                flat: true
                text: T.t("Scan network", "Ağı tara")
                onClicked: sheet.model.activate("scan")
            }
            Button {
                Layout.fillWidth: true
                highlighted: true
                text: T.t("Add by address", "Adresiyle ekle")
                onClicked: sheet.model.activate("add")
            }
        }
    }
}
