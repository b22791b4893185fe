import QtQuick
import Vexo

// The metadata line of a detail page: the non-blank texts, wrapped, read out as one unit.
Item {
    id: wrap
    property var texts: []
    property font font: Qt.application.font
    property color color: Theme.c.textSecondary
    property real spacing: 8
    readonly property var shown: (texts || []).filter(t => String(t).trim() !== "")
    implicitWidth: flow.implicitWidth
    // Flow keeps one spacing in both directions; each entry gives back all but 2 px of it below.
    implicitHeight: shown.length > 0 ? flow.implicitHeight + wrap.spacing - 2 : 0
    Accessible.role: Accessible.StaticText
    Accessible.name: shown.join(" ")

    Flow {
        id: flow
        width: wrap.width
        spacing: wrap.spacing
        Repeater {
            model: wrap.shown
            Item {
                required property string modelData
                width: label.implicitWidth
                height: label.implicitHeight + 2 - wrap.spacing
                Text {
                    id: label
                    objectName: "metaText"
                    text: modelData
                    font: wrap.font
                    color: wrap.color
                    Accessible.ignored: true
                }
            }
        }
    }
}
