import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vexo
import Vexo.Nav

// "Set a PIN?" after adult content was turned on without one.
AppDialogFrame {
    id: dialog
    objectName: "adultPinOffer"
    property var model: null
    title: model ? model.title : ""

    Label {
        Layout.fillWidth: true
        text: dialog.model ? dialog.model.message : ""
        wrapMode: Text.Wrap
        color: Theme.c.textSecondary
    }

    actions: [
        Button {
            objectName: "adultPinOfferNotNow"
            text: dialog.model ? dialog.model.noText : ""
            flat: true
            onClicked: dialog.model.answer(false)
        },
        Button {
            objectName: "adultPinOfferSet"
            text: dialog.model ? dialog.model.yesText : ""
            highlighted: true
            onClicked: dialog.model.answer(true)
        }
    ]

    Connections {
        target: dialog.model
        ignoreUnknownSignals: true
        function onCloseRequested(value) {
            var route = Nav.routeOf(dialog)
            var nav = Nav.of(dialog)
            if (route && nav)
                nav.maybePopRoute(route, value, value !== undefined)
        }
    }
}
