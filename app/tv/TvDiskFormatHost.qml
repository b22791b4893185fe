import QtQuick

// Shows its child; the disk-format advice arrives with the TV's disk support, until then it
// draws its child alone.
FocusScope {
    default property alias content: holder.data
    anchors.fill: parent

    FocusScope {
        id: holder
        anchors.fill: parent
        focus: true
    }
}
