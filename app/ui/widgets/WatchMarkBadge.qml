import QtQuick

// The mark a poster shows for a WatchMark: a check, a count, or nothing (no size).
Item {
    id: root
    property var mark: null
    property real size: 14
    property real countSize: 11
    readonly property bool watched: mark ? mark.watched : false
    readonly property bool counted: mark ? (!mark.watched && mark.hasCount) : false
    implicitWidth: watched ? check.width : counted ? count.width : 0
    implicitHeight: watched ? check.height : counted ? count.height : 0

    WatchedBadge {
        id: check
        visible: root.watched
        size: root.size
    }
    WatchedCountBadge {
        id: count
        visible: root.counted
        watched: root.mark ? root.mark.watchedCount : 0
        total: root.mark ? root.mark.totalCount : 0
        fontSize: root.countSize
    }
}
