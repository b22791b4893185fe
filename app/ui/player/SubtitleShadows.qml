import QtQuick

// The outline shadows of a subtitle text: one copy of the text per shadow, moved by its offset,
// all softened together by their blur radius (drawn at a lower resolution and scaled up
// smoothly, which spreads each edge over about that many pixels).
Item {
    id: root
    // The Text the shadows belong to, a sibling of this item.
    property Item source: null
    // Maps with "x", "y", "blur" and "color".
    property var shadows: []
    readonly property real blur: shadows.length > 0 ? (shadows[0].blur || 0) : 0
    readonly property real pad: 4
    readonly property real dpr: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1

    x: source ? source.x - pad : 0
    y: source ? source.y - pad : 0
    width: source ? source.width + 2 * pad : 0
    height: source ? source.height + 2 * pad : 0
    visible: source !== null && shadows.length > 0 && source.text !== ""
    enabled: false
    layer.enabled: visible && blur > 0
    layer.smooth: true
    layer.textureSize: Qt.size(Math.max(1, Math.ceil(width * dpr / (1 + blur * dpr))),
                               Math.max(1, Math.ceil(height * dpr / (1 + blur * dpr))))

    Repeater {
        model: root.source ? root.shadows : []
        delegate: Text {
            required property var modelData
            x: root.pad + modelData.x
            y: root.pad + modelData.y
            width: root.source.width
            height: root.source.height
            text: root.source.text
            font: root.source.font
            textFormat: Text.PlainText
            lineHeight: root.source.lineHeight
            lineHeightMode: root.source.lineHeightMode
            horizontalAlignment: root.source.horizontalAlignment
            verticalAlignment: root.source.verticalAlignment
            wrapMode: root.source.wrapMode
            color: modelData.color
        }
    }
}
