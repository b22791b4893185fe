import QtQuick
import Vexo
import Vexo.Widgets

// A text as a QR code on a light tile; assistive tools see one picture with the label.
QrPainter {
    id: view
    property real size: 240
    property string label: ""
    width: size
    height: size
    // A light tile with dark modules in every theme, so any camera reads it.
    tileColor: Theme.c.onScrim
    moduleColor: Theme.c.shadow
    Accessible.role: Accessible.Graphic
    Accessible.name: label
}
