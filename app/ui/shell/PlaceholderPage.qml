import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Nav

// A page or tab whose screen is not part of the app yet: its title and a way back.
Item {
    id: page
    objectName: "placeholderPage"
    property string title: ""
    // Pushed pages get a back button; tab screens have the shell's own navigation.
    property bool pushed: true

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 16
        Label {
            objectName: "placeholderTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.title
            color: Theme.c.text
            font.pixelSize: 22
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: T.t("This screen is not available yet.", "Bu ekran henüz kullanılamıyor.")
            color: Theme.c.textSecondary
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "placeholderBack"
            visible: page.pushed
            anchors.horizontalCenter: parent.horizontalCenter
            text: T.t("Back", "Geri")
            onClicked: {
                var nav = Nav.of(page)
                if (nav)
                    nav.maybePop()
            }
        }
    }
}
