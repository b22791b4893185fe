import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Nav
import Vexo.Media

// The online subtitle search: the form, its notes and the results. The model decides what is
// searched and shown; this file only lays it out.
FocusScope {
    id: page
    objectName: "onlineSubtitlesScreen"
    property OnlineSubtitlesScreen screen: null
    readonly property bool ready: !!screen && screen.accountsLoaded
    readonly property bool noService: ready && !screen.anyService

    function go() {
        page.forceActiveFocus()
        if (page.screen)
            page.screen.again()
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
            objectName: "onlineBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 22
            ToolTip.text: T.t("Back", "Geri")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: Nav.of(page) && Nav.of(page).maybePop()
        }
        Label {
            objectName: "onlineTitleBar"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: T.t("Subtitles from the internet", "İnternetten altyazı")
            font.pixelSize: 20
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
        }
    }

    EmptyState {
        objectName: "onlineNoService"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.noService
        icon: "\u2708"
        message: T.t("Enter a subtitle service key first: it takes a minute and is free.",
                     "Önce bir altyazı servisi anahtarı girin: bir dakikalık iş ve ücretsiz.")
        primaryAction: ({ label: T.t("Set up subtitle services", "Altyazı servislerini ayarla"),
                          onPressed: function() { page.screen.setUp() } })
    }

    Item {
        id: content
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !page.noService

        // The form: one row when wide enough, else fields and Search, then the pills and the chip.
        Item {
            id: form
            objectName: "onlineForm"
            x: 16
            width: parent.width - 32
            height: formColumn.implicitHeight
            readonly property bool oneRow: !!page.screen && page.screen.series !== undefined && page.screen.oneRowAt(width)
            readonly property bool buttonLabel: !!page.screen && page.screen.series !== undefined && page.screen.buttonLabelAt(width)

            ColumnLayout {
                id: formColumn
                width: parent.width
                spacing: 10
                RowLayout {
                    id: firstRow
                    Layout.fillWidth: true
                    spacing: 8
                    FormField {
                        objectName: "onlineTitle"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 120
                        label: T.t("Title", "Ad")
                        text: page.screen ? page.screen.titleText : ""
                        EnterKey.type: Qt.EnterKeySearch
                        onTextEdited: page.screen.titleText = text
                        onAccepted: page.go()
                    }
                    FormField {
                        objectName: "onlineYear"
                        Layout.preferredWidth: 84
                        label: T.t("Year", "Yıl")
                        inputMethodHints: Qt.ImhDigitsOnly
                        text: page.screen ? page.screen.yearText : ""
                        onTextEdited: page.screen.yearText = text
                        onAccepted: page.go()
                    }
                    FormField {
                        objectName: "onlineSeason"
                        visible: !!page.screen && page.screen.series
                        Layout.preferredWidth: 84
                        label: T.t("Season", "Sezon")
                        inputMethodHints: Qt.ImhDigitsOnly
                        text: page.screen ? page.screen.seasonText : ""
                        onTextEdited: page.screen.seasonText = text
                        onAccepted: page.go()
                    }
                    FormField {
                        objectName: "onlineEpisode"
                        visible: !!page.screen && page.screen.series
                        Layout.preferredWidth: 84
                        label: T.t("Episode", "Bölüm")
                        inputMethodHints: Qt.ImhDigitsOnly
                        text: page.screen ? page.screen.episodeText : ""
                        onTextEdited: page.screen.episodeText = text
                        onAccepted: page.go()
                    }
                    // The pills and the chip stand here in one-row form.
                    Item {
                        id: slot
                        visible: form.oneRow
                        Layout.preferredWidth: extras.implicitWidth
                        Layout.preferredHeight: extras.implicitHeight
                    }
                    Button {
                        id: go
                        objectName: "onlineGo"
                        highlighted: true
                        enabled: !!page.screen && !page.screen.searching
                        Layout.preferredHeight: 40
                        text: form.buttonLabel ? "\u26B2  " + T.t("Search", "Ara") : "\u26B2"
                        Accessible.name: T.t("Search", "Ara")
                        ToolTip.text: T.t("Search", "Ara")
                        ToolTip.visible: !form.buttonLabel && hovered
                        onClicked: page.go()
                    }
                }
                Item {
                    id: secondRow
                    visible: !form.oneRow
                    Layout.fillWidth: true
                    Layout.preferredHeight: extras.implicitHeight
                }
            }

            RowLayout {
                id: extras
                parent: form.oneRow ? slot : secondRow
                width: form.oneRow ? implicitWidth : parent.width
                spacing: 8
                readonly property real share: form.oneRow ? 0 : Math.max(0, (width - chip.implicitWidth - 2 * spacing) / 3)

                Pill {
                    id: sourcePill
                    objectName: "onlineSource"
                    Layout.preferredWidth: form.oneRow ? Math.min(160, implicitWidth) : extras.share
                    glyph: "\u2601"
                    text: page.screen ? page.screen.sourceLabel + "  \u25BE" : ""
                    warning: !!page.screen && page.screen.sourceWarning
                    ToolTip.text: T.t("Source", "Kaynak")
                    ToolTip.visible: hovered
                    Accessible.name: T.t("Source", "Kaynak")
                    onClicked: sourceMenu.open()
                }
                Pill {
                    objectName: "onlineLangs"
                    Layout.preferredWidth: form.oneRow ? Math.min(220, implicitWidth) : 2 * extras.share
                    glyph: "\u2641"
                    text: page.screen ? page.screen.langsLabel : ""
                    Accessible.name: T.t("Languages", "Diller")
                    onClicked: page.screen.pickLanguages()
                }
                Chip {
                    id: chip
                    objectName: "onlineSeries"
                    text: T.t("Series", "Dizi")
                    checked: !!page.screen && page.screen.series
                    onClicked: {
                        page.screen.series = !page.screen.series
                        checked = Qt.binding(function() { return !!page.screen && page.screen.series })
                    }
                }
            }
        }

        Popup {
            id: sourceMenu
            objectName: "onlineSourceMenu"
            parent: sourcePill
            y: sourcePill.height + 4
            padding: 8
            width: 300
            contentItem: Column {
                Repeater {
                    model: page.screen ? page.screen.sources : []
                    ItemDelegate {
                        id: entry
                        required property var modelData
                        objectName: "onlineSource-" + modelData.name
                        width: 284
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label
                        onClicked: {
                            sourceMenu.close()
                            page.screen.pickSource(modelData.name)
                        }
                        contentItem: Row {
                            spacing: 12
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: entry.modelData.selected ? "\u25C9" : "\u25CB"
                                color: entry.modelData.selected ? Theme.c.accent : Theme.c.textSecondary
                                font.pixelSize: 18
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                Label {
                                    text: entry.modelData.label
                                    color: entry.modelData.needsKey ? Theme.c.disabledFg : Theme.c.text
                                }
                                Label {
                                    visible: entry.modelData.needsKey
                                    text: T.t("Key needed · tap to set it up", "Anahtar gerekli · ayarlamak için dokunun")
                                    color: Theme.c.warning
                                    font.pixelSize: 12
                                }
                            }
                        }
                    }
                }
            }
        }

        Column {
            id: notes
            objectName: "onlineNotes"
            anchors.top: form.bottom
            anchors.topMargin: 8
            x: 16
            width: parent.width - 32
            spacing: 4
            visible: page.ready
            RowLayout {
                width: parent.width
                visible: !!page.screen && page.screen.keyNote !== ""
                Label {
                    objectName: "onlineKeyNote"
                    Layout.fillWidth: true
                    text: page.screen ? page.screen.keyNote : ""
                    color: Theme.c.warning
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "onlineSetKey"
                    flat: true
                    text: T.t("Enter key", "Anahtarı gir")
                    onClicked: page.screen.setUpForSource()
                }
            }
            Repeater {
                model: page.screen ? page.screen.failureNotes : []
                Label {
                    required property string modelData
                    required property int index
                    objectName: "onlineFailure" + index
                    width: notes.width
                    text: modelData
                    color: Theme.c.warning
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            Label {
                objectName: "onlinePickError"
                visible: text !== ""
                width: notes.width
                text: page.screen ? page.screen.pickError : ""
                color: Theme.c.danger
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }

        Rectangle {
            id: divider
            anchors.top: notes.bottom
            anchors.topMargin: 8
            width: parent.width
            height: 1
            color: Theme.c.divider
        }

        Item {
            id: area
            anchors.top: divider.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            readonly property bool busy: !page.ready || page.screen.searching

            BusyIndicator {
                objectName: "onlineBusy"
                anchors.centerIn: parent
                visible: area.busy
                running: visible
            }
            Label {
                objectName: "onlineNoResults"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                visible: !area.busy && results.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.c.textSecondary
                text: T.t("No subtitles in these languages. Change the title or the year and search again.",
                          "Bu dillerde altyazı bulunamadı. Adı ya da yılı değiştirip yeniden arayın.")
            }
            ListView {
                id: results
                objectName: "onlineResults"
                anchors.fill: parent
                visible: !area.busy && count > 0
                clip: true
                model: page.screen && !area.busy ? page.screen.results : []
                ScrollBar.vertical: ScrollBar { }
                delegate: ItemDelegate {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "onlineResult" + index
                    width: results.width
                    height: Math.max(64, texts.implicitHeight + 20)
                    Accessible.name: modelData.title
                    onClicked: page.screen.pick(index)
                    contentItem: Item {
                        Rectangle {
                            id: badge
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40
                            height: 40
                            radius: 20
                            color: Theme.c.accentSoft
                            Label {
                                anchors.centerIn: parent
                                text: row.modelData.lang
                                font.pixelSize: 12
                                font.bold: true
                                color: Theme.c.accentText
                            }
                        }
                        Column {
                            id: texts
                            anchors.left: badge.right
                            anchors.leftMargin: 16
                            anchors.right: trail.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Label {
                                width: parent.width
                                text: row.modelData.title
                                color: Theme.c.text
                                maximumLineCount: 2
                                wrapMode: Text.WrapAnywhere
                                elide: Text.ElideRight
                            }
                            Label {
                                objectName: "onlineResultInfo" + row.index
                                width: parent.width
                                text: row.modelData.info
                                font.pixelSize: 13
                                color: row.modelData.hashMatch ? Theme.c.accentText : Theme.c.textSecondary
                                elide: Text.ElideRight
                            }
                        }
                        Item {
                            id: trail
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: 28
                            height: 28
                            Label {
                                anchors.centerIn: parent
                                visible: !row.modelData.fetching
                                text: "\u2193"
                                font.pixelSize: 20
                                color: Theme.c.textSecondary
                            }
                            BusyIndicator {
                                anchors.fill: parent
                                visible: row.modelData.fetching
                                running: visible
                            }
                        }
                    }
                }
            }
        }
    }

    // A labelled text field of the form; its label stands inside as the placeholder.
    component FormField: TextField {
        property string label
        Layout.preferredHeight: 40
        placeholderText: label
        Accessible.name: label
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        selectByMouse: true
    }

    // A rounded outline at least 40 high: a glyph and a text cut on one line.
    component Pill: AbstractButton {
        id: pill
        property string glyph
        property bool warning: false
        leftPadding: 14
        rightPadding: 14
        implicitHeight: 40
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        Layout.preferredHeight: 40
        background: Rectangle {
            radius: height / 2
            color: pill.hovered ? Theme.c.surfaceHigh : "transparent"
            border.width: 1
            border.color: pill.warning ? Theme.c.warning : Theme.c.outline
        }
        contentItem: RowLayout {
            spacing: 8
            Label {
                text: pill.glyph
                color: Theme.c.textSecondary
                font.pixelSize: 16
            }
            Label {
                Layout.fillWidth: true
                text: pill.text
                color: Theme.c.text
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
