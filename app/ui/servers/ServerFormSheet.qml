import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// The form of one home media server, inside the app's sheet frame. Rules, texts and states live
// in ServerFormSheet; this lays the fields out and hands every change to it.
Item {
    id: sheet
    objectName: "serverFormSheet"
    // A ServerFormSheet.
    property var model: null
    signal done(var value)
    readonly property real windowHeight: sheet.Window.height > 0 ? sheet.Window.height : 800
    readonly property bool dlna: sheet.model ? sheet.model.type === 0 : true
    implicitWidth: 520
    implicitHeight: Math.min(windowHeight * 0.95, Math.max(windowHeight * 0.85 - 20, 200))

    Connections {
        target: sheet.model
        ignoreUnknownSignals: true
        function onCloseRequested(value) { sheet.done(value) }
    }

    Label {
        id: heading
        x: 20
        width: parent.width - 72
        text: sheet.model ? sheet.model.title : ""
        font.pixelSize: 18
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
    }

    ScrollMoreHint {
        id: hint
        anchors.top: heading.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
        fadeDefault: Theme.c.surface

        Flickable {
            id: flick
            anchors.fill: parent
            contentWidth: width
            contentHeight: body.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: body
                x: 20
                width: flick.width - 40
                spacing: 12

                Label {
                    text: T.t("Connection type", "Bağlantı türü")
                    color: Theme.c.textSecondary
                    font.pixelSize: 13
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: sheet.model ? sheet.model.types : []
                        Chip {
                            required property var modelData
                            objectName: "serverType-" + modelData.label
                            text: modelData.label
                            checkMark: false
                            checked: sheet.model !== null && sheet.model.type === modelData.index
                            onClicked: {
                                sheet.model.setType(modelData.index)
                                checked = Qt.binding(function() { return sheet.model !== null && sheet.model.type === modelData.index })
                            }
                            Accessible.name: modelData.label
                            contentItem: Row {
                                spacing: 6
                                ShellGlyph { name: modelData.icon; size: 16; color: Theme.c.text }
                                Label { text: modelData.label; font.pixelSize: 14 }
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "serverTypeNote"
                    Layout.fillWidth: true
                    implicitHeight: noteRow.implicitHeight + 20
                    radius: 10
                    color: Theme.c.accentSoft
                    RowLayout {
                        id: noteRow
                        x: 10
                        y: 10
                        width: parent.width - 20
                        spacing: 8
                        ShellGlyph { name: "info"; size: 16; color: Theme.c.accentText; Layout.alignment: Qt.AlignTop }
                        Label {
                            Layout.fillWidth: true
                            text: sheet.model ? sheet.model.typeNote : ""
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                        }
                    }
                }

                ServerField {
                    objectName: "serverName"
                    Layout.fillWidth: true
                    label: T.t("Name", "Ad")
                    text: sheet.model ? sheet.model.name : ""
                    onEdited: function(t) { sheet.model.name = t }
                }
                ServerField {
                    objectName: "serverHost"
                    Layout.fillWidth: true
                    label: T.t("Host / IP", "Ana bilgisayar / IP")
                    placeholder: "192.168.1.4"
                    hints: Qt.ImhUrlCharactersOnly
                    text: sheet.model ? sheet.model.host : ""
                    onEdited: function(t) { sheet.model.host = t }
                }
                RowLayout {
                    objectName: "serverNotLan"
                    visible: sheet.model !== null && sheet.model.notLan
                    spacing: 6
                    ShellGlyph { name: "info"; size: 14; color: Theme.c.warning }
                    Label {
                        text: T.t("This address is not on your local network.", "Bu adres yerel ağınızda görünmüyor.")
                        color: Theme.c.warning
                        font.pixelSize: 12
                    }
                }
                ServerField {
                    objectName: "serverUser"
                    Layout.fillWidth: true
                    visible: !sheet.dlna
                    label: T.t("Username", "Kullanıcı adı")
                    text: sheet.model ? sheet.model.user : ""
                    onEdited: function(t) { sheet.model.user = t }
                }
                ServerField {
                    objectName: "serverPass"
                    Layout.fillWidth: true
                    visible: !sheet.dlna
                    label: T.t("Password", "Şifre")
                    secret: true
                    text: sheet.model ? sheet.model.pass : ""
                    onEdited: function(t) { sheet.model.pass = t }
                }
                CheckBox {
                    objectName: "serverPlainPassword"
                    Layout.fillWidth: true
                    visible: sheet.model !== null && sheet.model.asksPlainPassword
                    text: T.t("Send my password unencrypted (plain FTP)", "Şifremi şifrelenmeden gönder (düz FTP)")
                    checked: sheet.model !== null && sheet.model.plainPassword
                    onToggled: sheet.model.plainPassword = checked
                }

                Label {
                    objectName: "serverShareCaption"
                    Layout.fillWidth: true
                    visible: sheet.model !== null && sheet.model.shareChoices.length > 0
                    text: T.t("This server has several shares; pick one.", "Bu sunucuda birden fazla paylaşım var; birini seçin.")
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                }
                Flow {
                    Layout.fillWidth: true
                    visible: sheet.model !== null && sheet.model.shareChoices.length > 0
                    spacing: 8
                    Repeater {
                        model: sheet.model ? sheet.model.shareChoices : []
                        Chip {
                            required property string modelData
                            objectName: "share-" + modelData
                            text: modelData
                            checked: sheet.model !== null && sheet.model.share === modelData
                            enabled: sheet.model !== null && !sheet.model.testing
                            onClicked: {
                                sheet.model.chooseShare(modelData)
                                checked = Qt.binding(function() { return sheet.model !== null && sheet.model.share === modelData })
                            }
                        }
                    }
                }

                RowLayout {
                    objectName: "serverFound"
                    Layout.fillWidth: true
                    visible: sheet.model !== null && sheet.model.foundText.length > 0
                    spacing: 6
                    ShellGlyph { name: "check"; size: 16; color: Theme.c.success }
                    Label {
                        Layout.fillWidth: true
                        text: T.t("Found: ", "Bulundu: ") + (sheet.model ? sheet.model.foundText : "")
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                    }
                }

                Label {
                    Layout.fillWidth: true
                    visible: !sheet.dlna
                    text: T.t("Just enter the address and sign-in; the app finds the folder, share and port.",
                              "Adresi ve giriş bilgilerini yazmanız yeter; klasörü, paylaşımı ve portu uygulama bulur.")
                    color: Theme.c.textMuted
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                }

                ItemDelegate {
                    id: advancedHead
                    objectName: "serverAdvanced"
                    Layout.fillWidth: true
                    focusPolicy: Qt.StrongFocus
                    horizontalPadding: 0
                    text: T.t("Advanced settings", "Gelişmiş ayarlar")
                    Accessible.role: Accessible.Button
                    Accessible.checkable: true
                    Accessible.checked: sheet.model !== null && sheet.model.advancedExpanded
                    onClicked: sheet.model.advancedExpanded = !sheet.model.advancedExpanded
                    contentItem: RowLayout {
                        Label {
                            Layout.fillWidth: true
                            text: advancedHead.text
                            font.pixelSize: 14
                            font.weight: Font.Medium
                        }
                        ShellGlyph {
                            name: sheet.model !== null && sheet.model.advancedExpanded ? "unfold_less" : "unfold_more"
                            size: 16
                            color: Theme.c.textSecondary
                        }
                    }
                }
                ColumnLayout {
                    objectName: "serverAdvancedBody"
                    Layout.fillWidth: true
                    visible: sheet.model !== null && sheet.model.advancedExpanded
                    spacing: 12
                    ServerField {
                        objectName: "serverPort"
                        Layout.fillWidth: true
                        label: T.t("Port", "Bağlantı noktası")
                        hints: Qt.ImhDigitsOnly
                        text: sheet.model ? sheet.model.port : ""
                        onEdited: function(t) { sheet.model.port = t }
                    }
                    ServerField {
                        objectName: "serverShare"
                        Layout.fillWidth: true
                        visible: sheet.model !== null && sheet.model.type === 2
                        label: T.t("Share", "Paylaşım")
                        placeholder: "media"
                        text: sheet.model ? sheet.model.share : ""
                        onEdited: function(t) { sheet.model.share = t }
                    }
                    ServerField {
                        objectName: "serverPath"
                        Layout.fillWidth: true
                        visible: !sheet.dlna
                        label: T.t("Path", "Yol")
                        placeholder: "/"
                        text: sheet.model ? sheet.model.path : ""
                        onEdited: function(t) { sheet.model.path = t }
                    }
                    Switch {
                        objectName: "serverHttps"
                        visible: sheet.model !== null && sheet.model.type === 1
                        text: T.t("Use HTTPS", "HTTPS kullan")
                        checked: sheet.model !== null && sheet.model.https
                        onToggled: sheet.model.https = checked
                    }
                    ServerField {
                        objectName: "serverDomain"
                        Layout.fillWidth: true
                        visible: sheet.model !== null && sheet.model.type === 2
                        label: T.t("Domain", "Etki alanı")
                        text: sheet.model ? sheet.model.domain : ""
                        onEdited: function(t) { sheet.model.domain = t }
                    }
                }

                Label {
                    objectName: "serverDownloadHint"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: sheet.model ? sheet.model.downloadHint : ""
                    color: Theme.c.textMuted
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Button {
                        id: testButton
                        objectName: "serverTest"
                        Layout.fillWidth: true
                        flat: true
                        enabled: sheet.model !== null && !sheet.model.testing
                        readonly property int result: sheet.model ? sheet.model.testResult : -1
                        text: result === 1 ? T.t("Connected", "Bağlandı")
                            : result === 0 ? T.t("Failed", "Başarısız")
                            : T.t("Test connection", "Bağlantıyı sına")
                        Accessible.name: text
                        onClicked: sheet.model.runTest()
                        // Centred in an item of the row's size: a padding that follows the button's width
                        // would change the width the layout hands out and never settle.
                        contentItem: Item {
                            implicitWidth: testButtonRow.implicitWidth
                            implicitHeight: testButtonRow.implicitHeight
                            Row {
                                id: testButtonRow
                                anchors.centerIn: parent
                                spacing: 8
                                BusyIndicator {
                                    visible: sheet.model !== null && sheet.model.testing
                                    running: visible
                                    width: 18
                                    height: 18
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                ShellGlyph {
                                    visible: sheet.model === null || !sheet.model.testing
                                    name: testButton.result === 1 ? "check" : testButton.result === 0 ? "no_entry" : "lan"
                                    size: 16
                                    color: testButton.result === 0 ? Theme.c.danger : Theme.c.text
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Label {
                                    visible: sheet.model === null || !sheet.model.testing
                                    text: testButton.text
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                    }
                    Button {
                        id: saveButton
                        objectName: "serverSave"
                        Layout.fillWidth: true
                        highlighted: true
                        enabled: sheet.model !== null && !sheet.model.testing && !sheet.model.checkingOutside
                        text: T.t("Save", "Kaydet")
                        Accessible.name: sheet.model !== null && sheet.model.checkingOutside
                                         ? T.t("Checking for outside access…", "Dışarıdan erişim kontrol ediliyor…") : text
                        onClicked: sheet.model.runSave(false)
                        // Centred in an item of the row's size: a padding that follows the button's width
                        // would change the width the layout hands out and never settle.
                        contentItem: Item {
                            implicitWidth: saveButtonRow.implicitWidth
                            implicitHeight: saveButtonRow.implicitHeight
                            Row {
                                id: saveButtonRow
                                anchors.centerIn: parent
                                spacing: 8
                                BusyIndicator {
                                    visible: sheet.model !== null && sheet.model.checkingOutside
                                    running: visible
                                    width: 18
                                    height: 18
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Label {
                                    text: saveButton.text
                                    color: Theme.c.onAccent
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                    }
                }

                Label {
                    objectName: "serverError"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: sheet.model ? sheet.model.errorText : ""
                    color: Theme.c.danger
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }

                Button {
                    objectName: "serverSaveAnyway"
                    visible: sheet.model !== null && sheet.model.offerSaveAnyway
                    flat: true
                    text: T.t("Save anyway", "Yine de kaydet")
                    onClicked: sheet.model.runSave(true)
                }
            }
        }
    }
}
