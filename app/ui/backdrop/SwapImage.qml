import QtQuick

// A picture that keeps showing the previous one while a new source or size decodes, and shows
// nothing for a picture that cannot be loaded.
Item {
    id: swap
    property url source
    property int decodeWidth: 0
    property int fillMode: Image.PreserveAspectCrop
    // The shown picture and the newest request (the same once it has decoded).
    property Image front: null
    property Image back: null
    // The shown picture's decoded size (0 while none is shown).
    readonly property real pictureWidth: front ? front.implicitWidth : 0
    readonly property real pictureHeight: front ? front.implicitHeight : 0
    // Image.Null, Ready, Loading or Error of the newest request.
    readonly property int status: back ? back.status : Image.Null

    function load() {
        if (source.toString() === "") {
            front = null
            back = null
            a.source = ""
            b.source = ""
            return
        }
        var spare = front === a ? b : a
        spare.sourceSize = decodeWidth > 0 ? Qt.size(decodeWidth, 0) : Qt.size(-1, -1)
        spare.source = source
        back = spare
        settle(spare)
    }
    function settle(img) {
        if (img !== back)
            return
        if (img.status === Image.Ready) {
            var old = front
            front = img
            if (old && old !== img)
                old.source = ""
        } else if (img.status === Image.Error) {
            var gone = front
            front = null
            if (gone && gone !== img)
                gone.source = ""
        }
    }

    onSourceChanged: load()
    onDecodeWidthChanged: load()
    Component.onCompleted: load()

    Image {
        id: a
        anchors.fill: parent
        asynchronous: true
        cache: false
        fillMode: swap.fillMode
        visible: swap.front === a
        onStatusChanged: swap.settle(a)
    }
    Image {
        id: b
        anchors.fill: parent
        asynchronous: true
        cache: false
        fillMode: swap.fillMode
        visible: swap.front === b
        onStatusChanged: swap.settle(b)
    }
}
