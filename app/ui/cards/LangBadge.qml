import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// The round language-match mark of a title; a tap explains the verdict. Without a verdict (live
// channels, no language preferences) it is an empty view of no size that nothing can tap.
Item {
    id: badge
    objectName: "langBadge"
    property var info: null
    property real size: 20
    readonly property bool shown: info ? info.hasLang : false
    implicitWidth: shown ? size + 8 : 0
    implicitHeight: shown ? size + 8 : 0
    width: implicitWidth
    height: implicitHeight
    visible: shown
    Accessible.role: Accessible.Button
    Accessible.name: shown ? info.langLabel : ""
    Accessible.ignored: !shown
    Accessible.onPressAction: explain()

    // Opens the explanation and returns at once.
    function explain() {
        if (!shown || !Overlay.overlay)
            return
        explanation.createObject(Overlay.overlay, { heading: info.langTitle, body: info.langText }).open()
    }

    Rectangle {
        anchors.centerIn: parent
        width: badge.size
        height: width
        radius: width / 2
        color: badge.shown ? badge.info.langFill : "transparent"
        border.width: 1.5
        border.color: "#000000"
        Text {
            anchors.centerIn: parent
            text: !badge.shown ? "" : badge.info.langGlyph === "check" ? "\u2713"
                                    : badge.info.langGlyph === "minus" ? "\u2212" : "\u2715"
            color: "#000000"
            font.pixelSize: badge.size * 0.72
            font.weight: Font.Bold
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: badge.shown
        onClicked: badge.explain()
    }

    // Made when asked for, so a grid of badges carries no dialogs.
    Component {
        id: explanation
        Popup {
            id: popup
            objectName: "langExplanation"
            property string heading
            property string body
            modal: true
            anchors.centerIn: Overlay.overlay
            width: Math.min(400, (Overlay.overlay ? Overlay.overlay.width : 448) - 48)
            padding: 0
            background: null
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            onClosed: destroy()
            contentItem: AppDialogFrame {
                width: popup.availableWidth
                title: popup.heading
                Label {
                    Layout.fillWidth: true
                    text: popup.body
                    wrapMode: Text.Wrap
                }
                actions: Button {
                    objectName: "langExplanationOk"
                    text: T.t("OK", "Tamam")
                    flat: true
                    onClicked: popup.close()
                }
            }
        }
    }
}
