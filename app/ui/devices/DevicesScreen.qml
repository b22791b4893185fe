import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Devices
import Vexo.Nav

// "My Devices": the devices using this IPTV login, the new-device alerts, dismissing and
// removing. Everything comes from the device watch through the model.
FocusScope {
    id: screen
    objectName: "devicesScreen"
    readonly property alias devicesModel: devices

    DevicesScreenModel {
        id: devices
        view: screen
        shown: screen.visible
    }

    // Glyphs the app font has, for the device kinds.
    function glyphFor(icon) {
        return ({ "phone": "\u260E", "tv": "\u25A6", "computer": "\u25A1" })[icon] || "\u25CE"
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        ToolButton {
            id: back
            objectName: "devicesBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 22
            ToolTip.text: T.t("Back", "Geri")
            ToolTip.visible: hovered
            onClicked: Nav.of(screen) && Nav.of(screen).maybePop()
        }
        Label {
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            objectName: "devicesTitle"
            text: devices.texts.title
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.c.text
            Accessible.role: Accessible.Heading
        }
        ToolButton {
            objectName: "devicesRefresh"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: devices.showRefresh
            enabled: !devices.busy
            text: "\u21BA"
            font.pixelSize: 22
            ToolTip.text: devices.texts.refresh
            ToolTip.visible: hovered
            Accessible.name: devices.texts.refresh
            onClicked: devices.refresh()
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        EmptyState {
            objectName: "devicesNoAccount"
            anchors.fill: parent
            visible: devices.pageState === "noAccount"
            icon: "\u25CE"
            title: devices.texts.emptyTitle
            message: devices.texts.emptyMessage
            primaryAction: ({ label: devices.texts.addAccount, onPressed: function() { devices.addAccount() } })
        }

        EmptyState {
            objectName: "devicesPublicList"
            anchors.fill: parent
            visible: devices.pageState === "publicList"
            icon: "\u25CE"
            message: devices.texts.publicList
        }

        // Only the rows in sight are made: the list may hold hundreds of devices.
        ListView {
            id: list
            objectName: "devicesList"
            anchors.fill: parent
            visible: devices.pageState === "list"
            clip: true
            model: devices.rows
            bottomMargin: 24
            header: Column {
                width: list.width
                ProgressBar {
                    objectName: "devicesProgress"
                    width: parent.width
                    indeterminate: true
                    visible: devices.busy || devices.preparing
                    height: visible ? implicitHeight : 0
                }
                Item {
                    objectName: "devicesError"
                    width: parent.width
                    visible: devices.showError
                    height: visible ? 56 : 0
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: devices.errorText
                    Label {
                        id: errorGlyph
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u26A0"
                        font.pixelSize: 20
                        color: Theme.c.danger
                    }
                    Label {
                        anchors.left: errorGlyph.right
                        anchors.leftMargin: 12
                        anchors.right: tryAgain.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: devices.errorText
                        wrapMode: Text.Wrap
                        color: Theme.c.danger
                    }
                    Button {
                        id: tryAgain
                        objectName: "devicesTryAgain"
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !devices.busy
                        text: devices.texts.tryAgain
                        onClicked: devices.refresh()
                    }
                }
            }
            delegate: Loader {
                required property var modelData
                required property int index
                width: list.width
                sourceComponent: modelData.kind === "header" ? headerRow
                               : modelData.kind === "dismiss" ? dismissRow
                               : modelData.kind === "note" ? noteRow : deviceRow
                property var row: modelData
            }
        }
    }

    Component {
        id: headerRow
        SectionHeader {
            objectName: parent && parent.row.text === devices.alertsHeader ? "devicesAlertsHeader" : "devicesListHeader"
            text: parent ? parent.row.text : ""
        }
    }
    Component {
        id: dismissRow
        Item {
            height: 52
            Button {
                objectName: "devicesDismissAll"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                enabled: !devices.busy
                text: "\u2714 " + devices.texts.dismissAll
                onClicked: devices.dismissAll()
            }
        }
    }
    Component {
        id: noteRow
        Label {
            objectName: "devicesNote"
            leftPadding: 16
            rightPadding: 16
            topPadding: 16
            text: parent ? parent.row.text : ""
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.c.textMuted
        }
    }
    Component {
        id: deviceRow
        DeviceRow {
            readonly property var row: parent ? parent.row : ({})
            objectName: row.kind === "device" ? "device_" + row.index : "deviceAlert_" + (parent ? parent.index - 1 : 0)
            glyph: screen.glyphFor(row.icon)
            title: row.title || ""
            subtitle: row.subtitle || ""
            isThis: !!row.isThis
            isDevice: row.kind === "device"
            onRemove: menu.openFor(row.index, this)
        }
    }

    // One menu for every device row.
    Menu {
        id: menu
        property int target: -1
        function openFor(index, row) {
            target = index
            popup(row, row.width - width - 16, row.height)
        }
        MenuItem {
            objectName: "deviceRemove"
            text: devices.texts.remove
            onTriggered: devices.removeAt(menu.target)
        }
    }

    component SectionHeader: Label {
        leftPadding: 16
        rightPadding: 16
        topPadding: 16
        bottomPadding: 4
        font.pixelSize: 12
        font.weight: Font.Bold
        font.letterSpacing: 1
        color: Theme.c.accentText
        Accessible.role: Accessible.Heading
        height: visible ? implicitHeight : 0
    }

    component DeviceRow: Item {
        id: row
        property string glyph
        property string title
        property string subtitle
        property bool isThis: false
        // Device rows end with the badge or the menu; alert rows with nothing.
        property bool isDevice: false
        signal remove()
        height: 64
        Label {
            id: lead
            x: 16
            width: 28
            horizontalAlignment: Text.AlignHCenter
            anchors.verticalCenter: parent.verticalCenter
            text: row.glyph
            font.pixelSize: 22
            color: Theme.c.textSecondary
        }
        Column {
            anchors.left: lead.right
            anchors.leftMargin: 16
            anchors.right: trailing.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            Label {
                width: parent.width
                text: row.title
                font.pixelSize: 15
                elide: Text.ElideRight
                color: Theme.c.text
            }
            Label {
                width: parent.width
                visible: row.subtitle.length > 0
                text: row.subtitle
                font.pixelSize: 12
                elide: Text.ElideRight
                color: Theme.c.textMuted
            }
        }
        Item {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: row.isDevice
            width: !row.isDevice ? 0 : row.isThis ? thisBadge.width : menuButton.width
            height: 32
            Badge {
                id: thisBadge
                objectName: row.objectName + "_this"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.isThis
                text: devices.texts.thisDevice
            }
            ToolButton {
                id: menuButton
                objectName: row.objectName + "_menu"
                anchors.verticalCenter: parent.verticalCenter
                visible: !row.isThis
                text: "\u22EE"
                font.pixelSize: 20
                ToolTip.text: devices.texts.remove
                ToolTip.visible: hovered
                Accessible.name: devices.texts.remove
                onClicked: row.remove()
            }
        }
    }
}
