import QtQuick
import Vexo

// A TV list that tells that more lies below: the list inside the shared scroll hint, with the
// TV's band and chevron sizes, neither the peek nor the cut last row.
ScrollMoreHint {
    id: hint
    property bool inset: false
    property color fade: "transparent"

    bandHeight: TvScale.px(64)
    chevronSize: TvScale.px(28)
    bottomInset: inset ? TvScale.px(36) : 0
    fadeColor: fade.a > 0 ? fade : fadeDefault
    peekOnShow: false
    cutLastRow: false
}
