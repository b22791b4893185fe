import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// "Don't Allow" and "Allow", of equal width and style; neither is the default.
RowLayout {
    id: row
    property bool turkish: false
    signal choose(bool allowed)
    spacing: 12

    function t(en, tr) { return turkish ? tr : en }

    Button {
        objectName: "analyticsConsentDeny"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        flat: false
        text: row.t("Don't Allow", "İzin Verme")
        onClicked: row.choose(false)
    }
    Button {
        objectName: "analyticsConsentAllow"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        flat: false
        text: row.t("Allow", "İzin Ver")
        onClicked: row.choose(true)
    }
}
