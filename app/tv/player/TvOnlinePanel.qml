import QtQuick
import Vexo

// The online-subtitles panel's content (`panel`, a TvOnlinePanel): what is searched for, the
// search form or its edit button, the failed services' lines, and one row per result; OK on a
// result downloads it and closes the panel with it.
Item {
    id: online
    property QtObject panel: null
    readonly property bool keys: panel ? panel.hasQuery && !panel.noAccounts : false

    TvScrollHint {
        inset: true
        anchors.fill: parent
        Flickable {
            id: flick
            anchors.fill: parent
            contentWidth: width
            contentHeight: column.implicitHeight
            clip: true
            interactive: false

            Column {
                id: column
                width: flick.width

                TvText {
                    objectName: "tvOnlineHeading"
                    width: parent.width
                    tvStyle: "tvTitleSm"
                    text: online.panel ? online.panel.label : ""
                    elide: Text.ElideRight
                }
                TvText {
                    objectName: "tvOnlineQuery"
                    visible: online.panel ? online.panel.hasQuery : false
                    width: parent.width
                    topPadding: TvScale.px(4)
                    bottomPadding: TvScale.px(10)
                    tvStyle: "tvCaption"
                    color: Theme.c.textSecondary
                    text: online.panel ? online.panel.queryLine : ""
                    elide: Text.ElideRight
                }
                // Made when it shows, so that the title field takes the focus then.
                Loader {
                    active: online.keys && online.panel.editing
                    width: parent.width
                    sourceComponent: Column {
                        width: parent.width
                        spacing: TvScale.px(8)
                        bottomPadding: TvScale.px(10)
                        TvTextField {
                            id: titleField
                            objectName: "tvOnlineTitle"
                            fieldWidth: parent.width
                            label: T.t("Title", "Ad")
                            autofocus: true
                            text: online.panel ? online.panel.titleText : ""
                            onTextChanged: if (online.panel) online.panel.titleText = text
                            onSubmitted: online.panel.searchTyped()
                        }
                        Flow {
                            width: parent.width
                            spacing: TvScale.px(10)
                            TvTextField {
                                objectName: "tvOnlineYear"
                                fieldWidth: TvScale.px(120)
                                label: T.t("Year", "Yıl")
                                inputMethodHints: Qt.ImhDigitsOnly
                                text: online.panel ? online.panel.yearText : ""
                                onTextChanged: if (online.panel) online.panel.yearText = text
                            }
                            TvTextField {
                                objectName: "tvOnlineSeason"
                                visible: online.panel ? online.panel.numbersShown : false
                                fieldWidth: TvScale.px(120)
                                label: T.t("Season", "Sezon")
                                inputMethodHints: Qt.ImhDigitsOnly
                                text: online.panel ? online.panel.seasonText : ""
                                onTextChanged: if (online.panel) online.panel.seasonText = text
                            }
                            TvTextField {
                                objectName: "tvOnlineEpisode"
                                visible: online.panel ? online.panel.numbersShown : false
                                fieldWidth: TvScale.px(120)
                                label: T.t("Episode", "Bölüm")
                                inputMethodHints: Qt.ImhDigitsOnly
                                text: online.panel ? online.panel.episodeText : ""
                                onTextChanged: if (online.panel) online.panel.episodeText = text
                            }
                            TvButton {
                                objectName: "tvOnlineGo"
                                icon: "\u2315"
                                text: T.t("Search", "Ara")
                                onSelect: online.panel.searchTyped()
                            }
                        }
                    }
                }
                Item {
                    visible: online.keys && !online.panel.editing
                    width: parent.width
                    height: visible ? edit.height + TvScale.px(10) : 0
                    TvButton {
                        id: edit
                        objectName: "tvOnlineEdit"
                        icon: "\u270E"
                        text: T.t("Edit search", "Aramayı düzenle")
                        onSelect: online.panel.edit()
                    }
                }
                Loader {
                    active: online.panel ? online.panel.noHitsCard !== "" : false
                    width: parent.width
                    sourceComponent: TvPanelCard {
                        objectName: "tvOnlineCard"
                        panel: online.panel
                        message: online.panel ? online.panel.noHitsCard : ""
                    }
                }
                TvText {
                    objectName: "tvOnlineLoading"
                    visible: online.panel ? online.panel.loading : false
                    topPadding: TvScale.px(12)
                    bottomPadding: TvScale.px(12)
                    tvStyle: "tvLabel"
                    color: Theme.c.textSecondary
                    text: T.t("Loading", "Yükleniyor")
                }
                Repeater {
                    model: online.panel ? online.panel.lines : []
                    TvText {
                        required property string modelData
                        objectName: "tvOnlineLine"
                        width: column.width
                        topPadding: TvScale.px(12)
                        bottomPadding: TvScale.px(12)
                        wrapMode: Text.WordWrap
                        tvStyle: "tvLabel"
                        color: Theme.c.textSecondary
                        text: modelData
                    }
                }
                TvText {
                    objectName: "tvOnlineNoHits"
                    visible: text !== ""
                    width: parent.width
                    topPadding: TvScale.px(12)
                    bottomPadding: TvScale.px(12)
                    wrapMode: Text.WordWrap
                    tvStyle: "tvLabel"
                    color: Theme.c.textSecondary
                    text: online.panel ? online.panel.noHitsLine : ""
                }
                Repeater {
                    model: online.panel ? online.panel.hits : []
                    Item {
                        id: slot
                        required property int index
                        required property var modelData
                        width: column.width
                        height: hit.height + TvScale.px(6)
                        TvFocusable {
                            id: hit
                            objectName: "tvOnline" + slot.index
                            width: parent.width
                            radius: TvScale.px(10)
                            focusScale: 1.02
                            autofocus: slot.index === 0 && !(online.panel && online.panel.editing)
                            text: slot.modelData.lang + ", " + slot.modelData.title
                            onSelect: online.panel.pick(slot.index)
                            Rectangle {
                                implicitHeight: Math.max(texts.implicitHeight, TvScale.px(24)) + 2 * TvScale.px(10)
                                anchors.fill: parent
                                radius: TvScale.px(10)
                                color: hit.focused ? Theme.c.accent : Theme.c.surfaceHigh
                                TvText {
                                    id: lang
                                    x: TvScale.px(14)
                                    y: TvScale.px(10)
                                    width: TvScale.px(44)
                                    tvStyle: "tvLabel"
                                    font.weight: 800
                                    text: slot.modelData.lang
                                    color: hit.focused ? Theme.c.onAccent : Theme.c.text
                                    Accessible.ignored: true
                                }
                                Column {
                                    id: texts
                                    x: lang.x + lang.width
                                    y: TvScale.px(10)
                                    width: parent.width - x - TvScale.px(14) - (busy.visible ? busy.width + TvScale.px(8) : 0)
                                    TvText {
                                        width: parent.width
                                        text: slot.modelData.title
                                        wrapMode: Text.WrapAnywhere
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        color: hit.focused ? Theme.c.onAccent : Theme.c.text
                                        Accessible.ignored: true
                                    }
                                    TvText {
                                        width: parent.width
                                        text: slot.modelData.detail
                                        tvStyle: "tvCaption"
                                        elide: Text.ElideRight
                                        color: hit.focused ? Theme.c.onAccent : Theme.c.textSecondary
                                        Accessible.ignored: true
                                    }
                                }
                                TvBusyRing {
                                    id: busy
                                    objectName: "tvOnlineBusy"
                                    visible: slot.modelData.busy
                                    anchors.right: parent.right
                                    anchors.rightMargin: TvScale.px(14)
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: TvScale.px(24)
                                    height: width
                                    color: hit.focused ? Theme.c.onAccent : Theme.c.accent
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
