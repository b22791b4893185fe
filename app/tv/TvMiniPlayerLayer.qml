import QtQuick

// The small-window layer over every TV route. Until the TV mini player arrives it draws its
// child alone.
FocusScope {
    default property alias content: holder.data
    anchors.fill: parent

    FocusScope {
        id: holder
        anchors.fill: parent
        focus: true
    }
}
