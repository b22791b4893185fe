pragma Singleton
import QtQuick

// `TvScale.px(x)`: x design units of a 1280-wide screen in logical pixels (TvScale::px in C++).
// The TV root sets `screenWidth` to its window's width; bindings that call px follow it. It
// imports nothing of the app's module: two of the module's singletons importing the module
// would depend on each other.
QtObject {
    property real screenWidth: 1280
    readonly property real factor: (screenWidth > 0 ? screenWidth : 1280) / 1280

    function px(x) { return x * factor }
}
