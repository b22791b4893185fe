import QtQuick

// Shows its child over every TV page; the new-device dialog arrives with the TV devices screen,
// until then it draws its child alone.
FocusScope {
    default property alias content: holder.data
    anchors.fill: parent

    FocusScope {
        id: holder
        anchors.fill: parent
        focus: true
    }
}
