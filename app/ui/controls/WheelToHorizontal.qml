import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Controls

// Lets a mouse wheel scroll a horizontal row. Outside a vertically scrolling view the wheel's
// vertical turn scrolls the row; inside one the wheel belongs to the page, and two chevrons over
// the hovered row scroll it by a page instead.
Item {
    id: wrap
    objectName: "wheelToHorizontal"
    // The horizontally scrolling row this wraps (a ListView or Flickable among the children).
    property Flickable row: null
    default property alias content: holder.data
    readonly property bool insideVertical: {
        wrap.parent  // looked up again when the wrapper moves
        return outerVertical() !== null
    }
    // The row's margins belong to its scroll range: a row that fits rests at -leftMargin.
    readonly property real minExtent: row ? row.originX - row.leftMargin : 0
    readonly property real maxExtent: row ? Math.max(minExtent, row.originX + row.contentWidth + row.rightMargin - row.width) : 0
    readonly property bool hovering: hoverWatch.hovered
    readonly property bool leftShown: row !== null && insideVertical && hovering
                                      && RowScroll.showLeft(row.contentX, minExtent)
    readonly property bool rightShown: row !== null && insideVertical && hovering
                                       && RowScroll.showRight(row.contentX, maxExtent)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    // The nearest enclosing view that scrolls up and down.
    function outerVertical() {
        for (var p = wrap.parent; p; p = p.parent) {
            if (p instanceof Flickable) {
                var horizontal = (p.orientation !== undefined && p.orientation === ListView.Horizontal)
                        || p.flickableDirection === Flickable.HorizontalFlick
                return horizontal ? null : p
            }
        }
        return null
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    // Sees the pointer over the row and over the chevrons alike.
    HoverHandler { id: hoverWatch }

    MouseArea {
        id: pointer
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            if (!wrap.row || wrap.insideVertical) {
                wheel.accepted = false
                return
            }
            // Down (a negative angle) moves right.
            var target = RowScroll.wheel(-wheel.angleDelta.x, -wheel.angleDelta.y, wrap.row.contentX,
                                         wrap.minExtent, wrap.maxExtent)
            if (isNaN(target)) {
                wheel.accepted = false
                return
            }
            wheel.accepted = true
            wrap.row.contentX = target
        }
    }

    NumberAnimation {
        id: paging
        target: wrap.row
        property: "contentX"
        duration: 300
        easing.type: Easing.OutCubic
    }

    function page(right) {
        if (!wrap.row)
            return
        paging.stop()
        paging.to = RowScroll.page(right, wrap.row.contentX, wrap.row.width, wrap.minExtent, wrap.maxExtent)
        paging.start()
    }

    Chevron {
        objectName: "rowChevronLeft"
        visible: wrap.leftShown
        x: 4
        glyph: "chevron_left"
        onClicked: wrap.page(false)
    }
    Chevron {
        objectName: "rowChevronRight"
        visible: wrap.rightShown
        x: wrap.width - width - 4
        glyph: "chevron_right"
        onClicked: wrap.page(true)
    }

    component Chevron: RoundButton {
        id: chevron
        property string glyph
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        focusPolicy: Qt.NoFocus
        contentItem: ShellGlyph {
            name: chevron.glyph
            size: 26
            color: Theme.c.text
        }
        background: Rectangle {
            radius: width / 2
            color: Theme.c.surfaceHigher
            opacity: 0.9
            border.width: 1
            border.color: Theme.c.divider
        }
    }
}
