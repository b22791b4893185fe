import QtQuick
import Vexo.Widgets

// A text as a QR code on a light tile; assistive tools see one picture with the label.
QrPainter {
    id: view
    property real size: 240
    property string label: ""
    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: label
}
