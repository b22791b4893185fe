import QtQuick
import Vexo

// A full panel for empty, error and waiting states: a picture or an icon, a title, a body, an
// optional detail and actions, centred and scrollable. The actions are a focus group of their own.
Flickable {
    id: message
    property string icon: ""
    property Component picture: null
    property string title: ""
    property string body: ""
    // Shown between the body and the actions, centred.
    property Component detail: null
    default property alias actions: actionFlow.data
    readonly property real maxWidth: TvScale.px(820)
    readonly property real pad: TvScale.px(24)

    contentWidth: width
    contentHeight: Math.max(height, column.implicitHeight + 2 * pad)
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Column {
        id: column
        width: Math.min(message.width - 2 * message.pad, message.maxWidth)
        x: (message.width - width) / 2
        y: Math.max(message.pad, (message.height - implicitHeight) / 2)

        Loader {
            active: message.picture !== null
            visible: active
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: message.picture
        }
        Text {
            objectName: "tvMessageIcon"
            visible: message.picture === null && message.icon !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            text: message.icon
            color: Theme.c.textSecondary
            font.pixelSize: TvScale.px(56)
            Accessible.ignored: true
        }
        Item { width: 1; height: TvScale.px(16); visible: message.picture !== null || message.icon !== "" }
        TvText {
            width: parent.width
            text: message.title
            tvStyle: "tvTitleSm"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: TvScale.px(10); visible: message.body !== "" }
        TvHintText {
            visible: message.body !== ""
            width: parent.width
            text: message.body
            tvStyle: "tvMuted"
            horizontalAlignment: Text.AlignHCenter
        }
        Item { width: 1; height: TvScale.px(16); visible: message.detail !== null }
        Loader {
            active: message.detail !== null
            visible: active
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: message.detail
        }
        Item { width: 1; height: TvScale.px(24); visible: actionFlow.children.length > 0 }
        Item {
            objectName: "tvMessageActions"
            visible: actionFlow.children.length > 0
            width: parent.width
            height: actionFlow.implicitHeight
            TvFocus.group: true
            Flow {
                id: actionFlow
                spacing: TvScale.px(14)
                width: Math.min(parent.width, naturalWidth())
                anchors.horizontalCenter: parent.horizontalCenter
                function naturalWidth() {
                    let w = 0
                    for (let i = 0; i < children.length; ++i)
                        w += children[i].width + (i > 0 ? spacing : 0)
                    return w
                }
            }
        }
    }
}
