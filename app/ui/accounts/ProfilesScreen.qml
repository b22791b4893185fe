import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Accounts
import Vexo.Nav

// The IPTV account list: one row per saved account, the add button, the empty state with its
// notice, and a plain-words banner while the saved accounts cannot be read.
FocusScope {
    id: screen
    objectName: "profilesScreen"
    readonly property alias accountsModel: accounts

    ProfilesModel {
        id: accounts
        view: screen
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.theme.pageColor
    }

    // The title bar.
    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        ToolButton {
            id: back
            objectName: "profilesBack"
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
            text: T.t("IPTV Accounts", "IPTV Hesapları")
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.c.text
            Accessible.role: Accessible.Heading
        }
        Button {
            objectName: "profilesAdd"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: accounts.count > 0 && !accounts.unreadable
            highlighted: true
            text: "+  " + T.t("Add IPTV account", "IPTV hesabı ekle")
            onClicked: accounts.edit(-1)
        }
    }

    StatusBanner {
        id: unreadableBanner
        objectName: "profilesUnreadable"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        visible: accounts.unreadable
        height: visible ? implicitHeight : 0
        tone: StatusBanner.Tone.Bad
        title: T.t("Saved accounts can't be read", "Kayıtlı hesaplar okunamıyor")
        message: accounts.unreadableText
        Button {
            objectName: "profilesRetry"
            flat: true
            enabled: !accounts.retrying
            text: T.t("Try again", "Tekrar dene")
            onClicked: accounts.retryRead()
        }
    }

    ListView {
        id: list
        objectName: "profilesList"
        anchors.top: unreadableBanner.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: accounts.count > 0
        clip: true
        spacing: 12
        topMargin: 16
        bottomMargin: 16
        leftMargin: 16
        rightMargin: 16
        model: accounts
        delegate: AccountTile {
            width: list.width - 32
            name: model.name
            avatar: model.avatar
            subtitle: model.subtitle
            active: model.active
            onSelectRequested: accounts.select(index)
            onEditRequested: accounts.edit(index)
            onRemoveRequested: accounts.remove(index)
        }
    }

    Column {
        objectName: "profilesEmpty"
        anchors.top: unreadableBanner.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: accounts.count === 0 && !accounts.unreadable
        EmptyState {
            width: parent.width
            height: Math.max(implicitHeight, parent.height - notice.height - 24)
            icon: "\u25A3"
            title: T.t("No IPTV account yet", "Henüz IPTV hesabı yok")
            message: T.t("Enter the details your IPTV provider gave you: server address, username and password.",
                         "IPTV sağlayıcınızın verdiği bilgileri girin: sunucu adresi, kullanıcı adı ve şifre.")
            primaryAction: ({
                label: "+  " + T.t("Add IPTV account", "IPTV hesabı ekle"),
                onPressed: function() { accounts.edit(-1) }
            })
        }
        Label {
            id: notice
            objectName: "profilesNotice"
            width: Math.min(520, parent.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.c.textSecondary
            text: T.t("Vexo Player doesn't provide any content. It only plays streams you're entitled to, using account details you enter yourself, and videos from your own network.",
                      "Vexo Player hiçbir içerik sağlamaz. Yalnızca izleme hakkınız olan yayınları, sizin girdiğiniz hesap bilgileriyle ve kendi ağınızdaki videoları oynatır.")
        }
    }
}
