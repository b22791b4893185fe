import QtQuick
import Vexo

// The note shown while an outside address is looked for; only the end of the look-up closes it.
Item {
    id: note
    objectName: "tvRemoteProgress"
    implicitWidth: panel.implicitWidth
    implicitHeight: panel.implicitHeight
    width: implicitWidth
    height: implicitHeight
    // It takes the focus so that keys meant for the page below go nowhere.
    focus: true
    Keys.onPressed: (event) => { event.accepted = true }

    Rectangle {
        id: panel
        anchors.fill: parent
        implicitWidth: row.implicitWidth + 2 * TvScale.px(28)
        implicitHeight: row.implicitHeight + 2 * TvScale.px(22)
        radius: TvScale.px(18)
        color: Theme.c.surfaceHigh
        Row {
            id: row
            anchors.centerIn: parent
            spacing: TvScale.px(14)
            TvBusyRing {
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.c.text
            }
            TvText {
                objectName: "tvRemoteChecking"
                anchors.verticalCenter: parent.verticalCenter
                tvStyle: "tvLabel"
                text: T.t("Checking for outside access…", "Dışarıdan erişim kontrol ediliyor…")
            }
        }
    }
}
