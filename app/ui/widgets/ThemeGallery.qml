import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// Every control of the app's style on one page, for looking at the theme variants and backdrops.
Item {
    id: gallery
    objectName: "themeGallery"
    property alias menu: menu
    property alias dialog: dialog
    property alias sheet: sheet

    function openMenu() { menu.popup(menuButton, 0, menuButton.height + 4) }
    function openDialog() { dialog.open() }
    function openSheet() { sheet.open() }
    function showTip() { tipButton.ToolTip.show("Tooltip text", 60000) }

    component Section: Frame {
        id: section
        property string heading
        default property alias body: inner.data
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        ColumnLayout {
            width: section.availableWidth
            spacing: 10
            Label {
                text: section.heading
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.c.textSecondary
            }
            ColumnLayout {
                id: inner
                spacing: 8
                Layout.fillWidth: true
            }
        }
    }

    ToolBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        RowLayout {
            anchors.fill: parent
            ToolButton { text: "\u2190"; font.pixelSize: 22 }
            AppLogo { size: 32; wordmark: true }
            Item { Layout.fillWidth: true }
            Badge { text: "3" }
            ToolButton { text: "\u22EE"; font.pixelSize: 22; id: menuButton; onClicked: gallery.openMenu() }
        }
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: grid.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar { }

        GridLayout {
            id: grid
            x: 16
            y: 8
            width: parent.width - 32
            columns: Math.max(1, Math.floor(width / 300))
            columnSpacing: 12
            rowSpacing: 12

            Section {
                heading: "Buttons"
                RowLayout {
                    spacing: 8
                    Button { text: "Filled"; highlighted: true }
                    Button { text: "Outlined" }
                    Button { text: "Text"; flat: true }
                }
                RowLayout {
                    spacing: 8
                    Button { text: "Filled"; highlighted: true; enabled: false }
                    Button { text: "Outlined"; enabled: false }
                    Button { text: "Text"; flat: true; enabled: false }
                }
                RowLayout {
                    spacing: 8
                    Button { text: "Delete"; highlighted: true; Theme.destructive: true }
                    Button { text: "Focused"; focus: true; focusPolicy: Qt.StrongFocus; Component.onCompleted: forceActiveFocus(Qt.TabFocusReason) }
                    RoundButton { text: "+"; font.pixelSize: 22 }
                }
            }
            Section {
                heading: "Fields"
                TextField { Layout.fillWidth: true; placeholderText: "Server address" }
                TextField { Layout.fillWidth: true; text: "http://example.test:8080"; Component.onCompleted: cursorPosition = 0 }
                TextField { Layout.fillWidth: true; text: "wrong value"; Theme.error: true }
                TextField { Layout.fillWidth: true; text: "Disabled"; enabled: false }
                ComboBox { Layout.fillWidth: true; model: ["Provider order", "A to Z", "Z to A"] }
            }
            Section {
                heading: "Toggles"
                RowLayout {
                    Switch { checked: true; text: "On" }
                    Switch { text: "Off" }
                    Switch { checked: true; enabled: false }
                }
                RowLayout {
                    CheckBox { checked: true; text: "Ticked" }
                    CheckBox { text: "Not ticked" }
                    CheckBox { tristate: true; checkState: Qt.PartiallyChecked }
                    CheckBox { checked: true; enabled: false }
                }
                RowLayout {
                    RadioButton { checked: true; text: "Selected" }
                    RadioButton { text: "Other" }
                    RadioButton { enabled: false; text: "Off" }
                }
            }
            Section {
                heading: "Sliders and progress"
                Slider { Layout.fillWidth: true; value: 0.4 }
                Slider { Layout.fillWidth: true; from: 0; to: 10; stepSize: 1; snapMode: Slider.SnapAlways; value: 6 }
                Slider { Layout.fillWidth: true; value: 0.7; enabled: false }
                ProgressBar { Layout.fillWidth: true; value: 0.62 }
                RowLayout {
                    BusyIndicator { running: true }
                    ProgressBar { Layout.fillWidth: true; indeterminate: true }
                }
            }
            Section {
                heading: "Chips and tabs"
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Chip { text: "All"; checked: true }
                    Chip { text: "Unwatched" }
                    Chip { text: "Watched" }
                    Chip { text: "Disabled"; enabled: false }
                }
                TabBar {
                    Layout.fillWidth: true
                    currentIndex: 1
                    TabButton { text: "Live" }
                    TabButton { text: "Movies" }
                    TabButton { text: "Series" }
                }
            }
            Section {
                heading: "List rows"
                ItemDelegate { Layout.fillWidth: true; text: "A list row" }
                ItemDelegate { Layout.fillWidth: true; text: "The selected row"; highlighted: true }
                ItemDelegate { Layout.fillWidth: true; text: "A disabled row"; enabled: false }
                Button { id: tipButton; text: "Tooltip"; flat: true }
            }
            Section {
                heading: "Text"
                Label { text: "Primary text"; font.pixelSize: 16 }
                Label { text: "Secondary text, for lines under titles"; color: Theme.c.textSecondary }
                Label { text: "Muted hint"; color: Theme.c.textMuted }
                Label { text: "\u2605\u2605\u2605\u2605\u2606  7.9"; color: Theme.c.star }
                RowLayout {
                    Label { text: "Success"; color: Theme.c.success }
                    Label { text: "Warning"; color: Theme.c.warning }
                    Label { text: "Danger"; color: Theme.c.danger }
                }
            }
            Section {
                heading: "Empty state"
                Layout.columnSpan: 1
                EmptyState {
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    icon: "\u2630"
                    title: "Nothing here yet"
                    message: "Add a playlist to see channels, movies and series."
                    primaryAction: ({ label: "Add playlist", onPressed: function() {} })
                    secondaryAction: ({ label: "Help", onPressed: function() {} })
                }
            }
            Section {
                heading: "Banners"
                Layout.columnSpan: grid.columns
                StatusBanner {
                    Layout.fillWidth: true
                    icon: "\u26A0"
                    title: "Your subscription ends in 3 days"
                    message: "Renew it with your provider to keep watching."
                    tone: StatusBanner.Tone.Warn
                    Button { text: "Details"; flat: true }
                }
                StatusBanner {
                    Layout.fillWidth: true
                    icon: "\u26A0"
                    message: "The server could not be reached. The last loaded lists are shown."
                    tone: StatusBanner.Tone.Bad
                    Button { text: "Retry"; flat: true }
                }
            }
        }
    }

    Menu {
        id: menu
        MenuItem { text: "Play" }
        MenuItem { text: "Add to My List" }
        MenuItem { text: "Show titles"; checkable: true; checked: true }
        MenuSeparator { }
        MenuItem { text: "Remove"; enabled: false }
    }

    Dialog {
        id: dialog
        anchors.centerIn: parent
        width: 420
        modal: true
        title: "Remove this playlist?"
        contentItem: Label {
            text: "Its lists, favourites and progress on this device are removed."
            wrapMode: Text.Wrap
            color: Theme.c.textSecondary
        }
        footer: DialogButtonBox {
            Button { text: "No"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: "Remove"; highlighted: true; Theme.destructive: true; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
    }

    Drawer {
        id: sheet
        edge: Qt.BottomEdge
        width: gallery.width
        height: 220
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 16
            Label { text: "A bottom sheet"; font.pixelSize: 18; font.weight: Font.DemiBold }
            ItemDelegate { Layout.fillWidth: true; text: "First choice" }
            ItemDelegate { Layout.fillWidth: true; text: "Second choice"; highlighted: true }
        }
    }
}
