import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Nav
import Vexo.Servers

// The folder a move goes to: header, breadcrumb, the folders of the current one and "Move Here"
// with the reason it is off. The rules live in MoveTargetModel.
FocusScope {
    id: screen
    objectName: "moveTargetScreen"
    // A MoveTargetArgs value.
    property var args: null
    readonly property alias picker: vm

    MoveTargetModel {
        id: vm
        view: screen
    }
    Component.onCompleted: if (screen.args !== null) vm.setArgsValue(screen.args)

    function goBack() {
        if (!vm.back()) {
            var nav = Nav.of(screen)
            if (nav)
                nav.maybePop()
        }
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
            id: backButton
            objectName: "moveTargetBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 22
            ToolTip.text: T.t("Back", "Geri")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: screen.goBack()
        }
        Column {
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            Label {
                width: parent.width
                text: T.t("Move To", "Taşınacak Klasör")
                font.pixelSize: 20
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
            }
            Label {
                objectName: "moveTargetSubtitle"
                width: parent.width
                text: vm.subtitle
                color: Theme.c.textSecondary
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    ListView {
        id: crumbRow
        objectName: "moveTargetCrumbs"
        anchors.top: bar.bottom
        x: 16
        width: parent.width - 32
        height: 28
        orientation: ListView.Horizontal
        clip: true
        model: vm.crumbs
        delegate: Row {
            required property string modelData
            required property int index
            spacing: 4
            Label {
                text: modelData
                color: index === vm.crumbs.length - 1 ? Theme.c.text : Theme.c.textSecondary
                font.pixelSize: 13
            }
            Label {
                visible: index < vm.crumbs.length - 1
                text: " \u203A "
                color: Theme.c.textSecondary
                font.pixelSize: 13
            }
        }
    }

    Item {
        id: body
        anchors.top: crumbRow.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: foot.top

        BusyIndicator {
            objectName: "moveTargetLoading"
            anchors.centerIn: parent
            visible: vm.loading
            running: visible
        }
        EmptyState {
            objectName: "moveTargetError"
            anchors.fill: parent
            visible: !vm.loading && vm.failed
            icon: "\u2601"
            title: T.t("Couldn't reach this server.", "Bu sunucuya ulaşılamadı.")
            message: vm.errorText
            primaryAction: ({ label: T.t("Retry", "Yeniden dene"), onPressed: function() { vm.retry() } })
        }
        EmptyState {
            objectName: "moveTargetEmpty"
            anchors.fill: parent
            visible: !vm.loading && !vm.failed && vm.folders.length === 0
            icon: "\u25A4"
            message: T.t("No folders in here.", "Burada klasör yok.")
        }
        ListView {
            objectName: "moveTargetList"
            anchors.fill: parent
            visible: !vm.loading && !vm.failed && vm.folders.length > 0
            clip: true
            model: visible ? vm.folders : []
            delegate: ItemDelegate {
                id: row
                required property var modelData
                objectName: "moveFolder-" + modelData.name
                width: ListView.view.width
                height: 56
                horizontalPadding: 16
                Accessible.name: modelData.name
                onClicked: vm.enter(modelData.index)
                contentItem: RowLayout {
                    spacing: 14
                    ShellGlyph { name: "folder"; size: 22; color: Theme.c.accentText }
                    Label {
                        Layout.fillWidth: true
                        text: row.modelData.name
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                    ShellGlyph { name: "chevron_right"; size: 18; color: Theme.c.textSecondary }
                }
            }
        }
    }

    Column {
        id: foot
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 480)
        spacing: 10
        Label {
            objectName: "moveTargetReason"
            width: parent.width
            visible: text.length > 0
            text: vm.reason
            color: Theme.c.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 13
        }
        Button {
            objectName: "moveTargetHere"
            width: parent.width
            highlighted: true
            enabled: vm.canMoveHere
            text: T.t("Move Here", "Buraya Taşı")
            onClicked: vm.moveHere()
        }
    }
}
