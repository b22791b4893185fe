import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Nav
import Vexo.Settings

// The settings page: the Settings tab of the wide shell, or a pushed page in a narrow window.
// Rows, rules and texts live in SettingsScreenModel; this lays them out.
FocusScope {
    id: screen
    objectName: "settingsScreen"
    property bool pushed: false
    // The shell binds this to whether its tab is shown; a hidden page redraws once it shows.
    property bool animationsRunning: true
    readonly property alias screenModel: vm

    SettingsScreenModel {
        id: vm
        view: screen
        windowWidth: screen.Window.window ? screen.Window.window.width : screen.width
        windowHeight: screen.Window.window ? screen.Window.window.height : screen.height
        active: screen.animationsRunning && screen.visible
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }

    Item {
        id: bar
        width: parent.width
        height: 64
        ToolButton {
            id: back
            objectName: vm.homeButton ? "settingsBackToHome" : "settingsBack"
            visible: vm.homeButton || vm.backButton
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: vm.homeButton ? "\u2302" : "\u2190"
            font.pixelSize: 22
            ToolTip.text: vm.homeButton ? T.t("Back to Home", "Ana sayfaya dön") : T.t("Back", "Geri")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: vm.homeButton ? vm.goHome() : (Nav.of(screen) && Nav.of(screen).maybePop())
        }
        Label {
            objectName: "settingsTitle"
            anchors.left: back.visible ? back.right : parent.left
            anchors.leftMargin: back.visible ? 8 : 20
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: vm.title
            font.pixelSize: 22
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.Heading
        }
    }

    // Only the rows in view are made: opening the page draws a screenful, not the whole list.
    ListView {
        id: list
        objectName: "settingsList"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        bottomMargin: 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }
        // Delegates are kept while the number of rows stays: a redraw only rebinds them.
        model: vm.rows.length
        // A row more or less (a PIN set or removed) makes the delegates anew, and the list would
        // start again at its top: the row that stood first in view comes back to its place.
        property int keptIndex: -1
        property real keptShift: 0
        Connections {
            target: vm
            function onRowCountChanging() {
                const i = list.indexAt(list.width / 2, list.contentY + 1)
                const top = i >= 0 ? list.itemAtIndex(i) : null
                list.keptIndex = top ? i : -1
                list.keptShift = top ? list.contentY - top.y : 0
            }
        }
        onCountChanged: {
            if (keptIndex < 0 || count === 0 || count !== vm.rows.length)
                return
            const i = Math.min(keptIndex, count - 1)
            const shift = keptShift
            keptIndex = -1
            Qt.callLater(function() {
                list.positionViewAtIndex(i, ListView.Beginning)
                list.contentY += shift
            })
        }
        delegate: SettingsRowView {
            required property int index
            width: Math.min(list.width, 880)
            x: (list.width - width) / 2
            row: vm.rows[index]
            model: vm
        }
    }
}
