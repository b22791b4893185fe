import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Widgets

// The schedule of a live channel: one row per programme from now on, its start in a column as
// wide as the widest start, "Now" on the one that runs and a bell on the ones to come.
Item {
    id: sheet
    objectName: "guideSheet"
    // A PlayerGuideModel.
    property var model: null
    signal done(var value)
    implicitWidth: 520
    implicitHeight: Math.min(body.implicitHeight, (Window.window ? Window.window.height : 800) * 0.8)

    Item {
        id: body
        anchors.fill: parent
        implicitHeight: sheet.model && !sheet.model.empty ? hint.implicitHeight : emptyLabel.implicitHeight + 48

        Label {
            id: emptyLabel
            objectName: "guideEmpty"
            visible: sheet.model !== null && sheet.model.empty
            anchors.fill: parent
            anchors.margins: 24
            wrapMode: Text.WordWrap
            text: sheet.model ? sheet.model.emptyText : ""
            color: Theme.c.textMuted
            font.pixelSize: 14
        }

        ScrollMoreHint {
            id: hint
            anchors.fill: parent
            visible: sheet.model !== null && !sheet.model.empty
            peekOnShow: true
            cutLastRow: true
            bandHeight: 40
            chevronSize: 20
            bottomInset: 0

            Flickable {
                implicitHeight: column.implicitHeight
                contentWidth: width
                contentHeight: column.implicitHeight
                clip: true
                Column {
                    id: column
                    width: parent.width
                    bottomPadding: 12
                    Label {
                        objectName: "guideTitle"
                        width: parent.width
                        leftPadding: 20
                        rightPadding: 48
                        bottomPadding: 8
                        text: sheet.model ? sheet.model.title : ""
                        elide: Text.ElideRight
                        color: Theme.c.text
                        font.pixelSize: 16
                        font.weight: 600
                    }
                    Repeater {
                        model: sheet.model ? sheet.model.rows : []
                        delegate: Item {
                            id: row
                            required property var modelData
                            required property int index
                            objectName: "guideRow_" + index
                            width: column.width
                            height: Math.max(56, texts.implicitHeight + 16)
                            Label {
                                objectName: "guideTime"
                                x: 20
                                width: sheet.model ? sheet.model.timeWidth : 60
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.modelData.time
                                maximumLineCount: 1
                                color: Theme.c.text
                                font.pixelSize: 13
                                font.weight: 600
                            }
                            Column {
                                id: texts
                                x: 20 + (sheet.model ? sheet.model.timeWidth : 60) + 16
                                width: parent.width - x - 72
                                anchors.verticalCenter: parent.verticalCenter
                                Label {
                                    width: parent.width
                                    text: row.modelData.title
                                    maximumLineCount: 2
                                    wrapMode: Text.Wrap
                                    elide: Text.ElideRight
                                    color: Theme.c.text
                                    font.pixelSize: 15
                                }
                                Label {
                                    width: parent.width
                                    text: row.modelData.subtitle
                                    elide: Text.ElideRight
                                    color: Theme.c.textMuted
                                    font.pixelSize: 12
                                }
                            }
                            Label {
                                objectName: "guideNow"
                                visible: row.modelData.started
                                anchors.right: parent.right
                                anchors.rightMargin: 24
                                anchors.verticalCenter: parent.verticalCenter
                                text: sheet.model ? sheet.model.nowText : ""
                                color: Theme.c.accent
                                font.pixelSize: 12
                                font.weight: 600
                            }
                            ToolButton {
                                objectName: "guideBell_" + row.index
                                visible: !row.modelData.started
                                anchors.right: parent.right
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                focusPolicy: Qt.TabFocus
                                ToolTip.visible: hovered
                                ToolTip.text: sheet.model ? sheet.model.bellTip : ""
                                Accessible.name: sheet.model ? sheet.model.bellTip : ""
                                contentItem: ShellGlyph {
                                    name: row.modelData.reminded ? "bell_ring" : "bell"
                                    size: 20
                                    color: row.modelData.reminded ? Theme.c.accent : Theme.c.textSecondary
                                }
                                onClicked: if (sheet.model) sheet.model.toggle(row.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
