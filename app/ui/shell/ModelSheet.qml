import QtQuick
import Vexo

// A sheet of the shell's own models (item actions, folder chooser): the rows, closed when the
// model asks for it.
ItemSheetView {
    id: sheet
    signal done(var value)
    Connections {
        target: sheet.model
        ignoreUnknownSignals: true
        function onCloseRequested(value) { sheet.done(value) }
    }
}
