import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Sheets

// The frame of a bottom sheet: the content with 20 of space above it, a drag handle over it and
// a close button at the top right. Pulling the content's list down past its top closes it.
Pane {
    id: frame
    objectName: "sheetFrame"
    property Component content: null
    property var contentProperties: ({})
    readonly property Item sheetContent: holder.children.length > 0 ? holder.children[0] : null
    readonly property SheetCloser closer: sheetCloser
    property color handleColor: Theme.c.textSecondary
    property Item scrollable: null
    property real lastY: 0

    padding: 0
    // Rounded at the top only: the lower corners sit on the window's edge.
    background: Item {
        Rectangle {
            width: parent.width
            height: parent.height + 16
            radius: 16
            color: Theme.c.surface
            border.width: 1
            border.color: Theme.c.divider
        }
        clip: true
    }
    implicitWidth: sheetContent ? sheetContent.implicitWidth : 0
    implicitHeight: 20 + (sheetContent ? sheetContent.implicitHeight : 0)

    SheetCloser {
        id: sheetCloser
        view: frame
    }

    contentItem: Item {
        Item {
            id: holder
            y: 20
            width: parent.width
            height: parent.height - 20
        }

        Rectangle {
            objectName: "sheetHandle"
            y: 8
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: frame.handleColor
            opacity: 0.45
        }

        ToolButton {
            id: closeButton
            objectName: "sheetClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.rightMargin: 4
            text: "\u2715"
            ToolTip.visible: hovered
            ToolTip.text: T.t("Close", "Kapat")
            Accessible.name: T.t("Close", "Kapat")
            onClicked: sheetCloser.close()
        }
    }

    // A sheet without a list of its own closes from a pull anywhere on it.
    DragHandler {
        id: pull
        enabled: frame.scrollable === null
        target: null
        xAxis.enabled: false
        property real last: 0
        onActiveChanged: {
            last = 0
            if (active)
                sheetCloser.scrollStart()
            else
                sheetCloser.scrollEnd()
        }
        onTranslationChanged: {
            var d = translation.y - last
            last = translation.y
            if (d > 0)
                sheetCloser.overscroll(-d, true)
            else if (d < 0)
                sheetCloser.scrollUpdate(0, 0, -d, true)
        }
    }

    // The content's own outermost vertical list; lists nested in it do not count.
    function findScrollable(item) {
        var queue = [item]
        while (queue.length > 0) {
            var i = queue.shift()
            if (i instanceof Flickable) {
                var horizontal = (i.orientation !== undefined && i.orientation === ListView.Horizontal)
                        || i.flickableDirection === Flickable.HorizontalFlick
                if (!horizontal)
                    return i
                continue
            }
            for (var k = 0; k < i.children.length; ++k)
                queue.push(i.children[k])
        }
        return null
    }

    Connections {
        target: frame.scrollable
        ignoreUnknownSignals: true
        function onDraggingChanged() {
            frame.lastY = frame.scrollable.contentY
            sheetCloser.scrollStart()
        }
        function onMovementEnded() { sheetCloser.scrollEnd() }
        function onContentYChanged() {
            var f = frame.scrollable
            var delta = f.contentY - frame.lastY
            frame.lastY = f.contentY
            sheetCloser.scrollUpdate(f.contentY, f.originY - f.topMargin, delta, f.dragging)
        }
    }

    function finish(value) { sheetCloser.finish(value) }

    // The keys start on the marked choice of the sheet, else on its first control; the close
    // button comes last.
    function inside(item, outer) {
        for (var p = item; p; p = p.parent)
            if (p === outer)
                return true
        return false
    }
    function focusFirst() {
        var c = frame.sheetContent
        var first = null
        var n = c.nextItemInFocusChain(true)
        for (var i = 0; i < 64 && n && n !== first && inside(n, c); ++i) {
            if (!first)
                first = n
            if (n.highlighted === true) {
                first = n
                break
            }
            n = n.nextItemInFocusChain(true)
        }
        if (first)
            first.forceActiveFocus()
        else
            closeButton.forceActiveFocus()
    }
    Connections {
        target: frame.sheetContent
        function onActiveFocusChanged() {
            if (frame.sheetContent.activeFocus && frame.Window.activeFocusItem === frame.sheetContent)
                Qt.callLater(frame.focusFirst)
        }
    }

    Component.onCompleted: {
        if (!frame.content)
            return
        var item = frame.content.createObject(holder, frame.contentProperties)
        if (!item)
            return
        item.width = Qt.binding(function() { return holder.width })
        item.height = Qt.binding(function() { return holder.height })
        if (item.done !== undefined)
            item.done.connect(frame.finish)
        frame.scrollable = frame.findScrollable(item)
        item.forceActiveFocus()
    }
}
