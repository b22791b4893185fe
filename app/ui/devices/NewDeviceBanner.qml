import QtQuick
import QtQuick.Controls
import Vexo
import Vexo.Devices

// The Home card while new-device alerts exist: the newest one, how many more, dismiss or review.
Item {
    id: root
    objectName: "newDeviceBanner"
    readonly property alias bannerModel: banner

    NewDeviceBannerModel {
        id: banner
        view: root
    }

    visible: banner.visible
    implicitHeight: visible ? card.implicitHeight : 0

    StatusBanner {
        id: card
        width: parent.width
        tone: StatusBanner.Tone.Warn
        icon: "\u26A0"
        title: banner.texts.bannerTitle
        message: banner.message
        Accessible.role: Accessible.AlertMessage
        Accessible.name: banner.texts.bannerTitle + ". " + banner.message

        Button {
            objectName: "newDeviceDismiss"
            flat: true
            enabled: !banner.busy
            text: banner.texts.dismiss
            onClicked: banner.dismiss()
        }
        Button {
            objectName: "newDeviceReview"
            flat: true
            text: banner.texts.review
            onClicked: banner.review()
        }
    }
}
