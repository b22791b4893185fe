import QtQuick
import Vexo

// A card on a TV page: the surface colour with rounded corners, its content in a column, and a
// surface marker so that focused tiles inside are backed by the card's colour.
Item {
    id: card
    default property alias content: column.data
    property alias spacing: column.spacing

    implicitWidth: box.implicitWidth
    implicitHeight: box.implicitHeight + TvScale.px(16)

    Rectangle {
        id: box
        objectName: "tvCardBox"
        width: card.width
        implicitWidth: column.implicitWidth + 2 * TvScale.px(18)
        implicitHeight: column.implicitHeight + 2 * TvScale.px(18)
        height: implicitHeight
        color: Theme.c.surface
        radius: TvScale.px(12)
        TvSurface.color: color

        Column {
            id: column
            x: TvScale.px(18)
            y: TvScale.px(18)
            width: box.width - 2 * TvScale.px(18)
        }
    }
}
