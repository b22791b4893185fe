import QtQuick
import Vexo

// A provider's 0-10 rating as five stars, read out as one label ("3.5 out of 5 stars").
Row {
    id: root
    property real rating: 0
    property real starSize: 16
    readonly property var shapes: Cards.starShapes(rating)
    Accessible.role: Accessible.StaticText
    Accessible.name: Cards.starLabel(rating)
    Repeater {
        model: 5
        StarGlyph {
            required property int index
            objectName: "ratingStar" + (index + 1)
            width: root.starSize
            height: root.starSize
            shape: root.shapes[index]
            color: Theme.c.star
            rightToLeft: root.LayoutMirroring.enabled
            Accessible.ignored: true
        }
    }
}
