import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo

// The sign-in at a server's outside https address, tested before the sheet closes with it.
Item {
    id: sheet
    objectName: "outsideSignInSheet"
    // An OutsideSignInSheet.
    property var model: null
    signal done(var value)
    implicitWidth: 480
    implicitHeight: Math.min(flick.contentHeight, sheet.Window.height > 0 ? sheet.Window.height * 0.9 : 600)
                    + (Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0)

    Connections {
        target: sheet.model
        ignoreUnknownSignals: true
        function onCloseRequested(value) { sheet.done(value) }
    }

    Flickable {
        id: flick
        width: parent.width
        height: parent.height - (Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0)
        contentWidth: width
        contentHeight: body.implicitHeight + 20
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: body
            x: 20
            width: flick.width - 40
            spacing: 12

            Label {
                objectName: "remoteSignInTitle"
                Layout.fillWidth: true
                Layout.rightMargin: 32
                text: sheet.model ? sheet.model.title : ""
                font.pixelSize: 18
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }
            Label {
                Layout.fillWidth: true
                text: T.t("Enter this server's WebDAV user name and password. On a Keenetic, that is a router user allowed to use the disk.",
                          "Bu sunucunun WebDAV kullanıcı adını ve şifresini girin. Keenetic'te bu, diski kullanma izni olan bir router kullanıcısıdır.")
                wrapMode: Text.Wrap
                color: Theme.c.textSecondary
            }
            RowLayout {
                Layout.fillWidth: true
                visible: sheet.model !== null && !sheet.model.editingAddress
                spacing: 10
                ShellGlyph { name: "public"; size: 20; color: Theme.c.text }
                Column {
                    Layout.fillWidth: true
                    Label {
                        text: T.t("Outside address", "Dış adres")
                        color: Theme.c.textSecondary
                        font.pixelSize: 12
                    }
                    Label {
                        objectName: "remoteAddressText"
                        width: parent.width
                        text: sheet.model ? sheet.model.addressText : ""
                        elide: Text.ElideMiddle
                    }
                }
                Button {
                    objectName: "remoteChangeAddress"
                    flat: true
                    text: T.t("Change address", "Adresi değiştir")
                    onClicked: sheet.model.editAddress()
                }
            }
            ServerField {
                objectName: "remoteAddressField"
                Layout.fillWidth: true
                visible: sheet.model !== null && sheet.model.editingAddress
                label: T.t("Outside address", "Dış adres")
                hints: Qt.ImhUrlCharactersOnly
                text: sheet.model ? sheet.model.address : ""
                onEdited: function(t) { sheet.model.address = t }
            }
            ServerField {
                objectName: "remoteUserField"
                Layout.fillWidth: true
                label: T.t("Username", "Kullanıcı adı")
                text: sheet.model ? sheet.model.user : ""
                onEdited: function(t) { sheet.model.user = t }
            }
            ServerField {
                objectName: "remotePassField"
                Layout.fillWidth: true
                label: T.t("Password", "Şifre")
                secret: true
                text: sheet.model ? sheet.model.password : ""
                onEdited: function(t) { sheet.model.password = t }
                onSubmitted: sheet.model.connectNow()
            }
            Label {
                objectName: "remoteSignInError"
                Layout.fillWidth: true
                visible: text.length > 0
                text: sheet.model ? sheet.model.errorText : ""
                color: Theme.c.danger
                wrapMode: Text.Wrap
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Button {
                id: connectButton
                objectName: "remoteConnect"
                Layout.fillWidth: true
                highlighted: true
                enabled: sheet.model !== null && !sheet.model.busy
                text: T.t("Connect and save", "Bağlan ve kaydet")
                onClicked: sheet.model.connectNow()
                // Centred in an item of the row's size: a padding that follows the button's width
                // would change the width the layout hands out and never settle.
                contentItem: Item {
                    implicitWidth: connectButtonRow.implicitWidth
                    implicitHeight: connectButtonRow.implicitHeight
                    Row {
                        id: connectButtonRow
                        anchors.centerIn: parent
                        spacing: 8
                        BusyIndicator {
                            visible: sheet.model !== null && sheet.model.busy
                            running: visible
                            width: 18
                            height: 18
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        ShellGlyph {
                            visible: sheet.model === null || !sheet.model.busy
                            name: "login"
                            size: 16
                            color: Theme.c.onAccent
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Label {
                            text: connectButton.text
                            color: Theme.c.onAccent
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }
    }
}
