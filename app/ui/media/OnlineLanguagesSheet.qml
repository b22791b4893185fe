import QtQuick
import QtQuick.Controls
import Vexo

// The languages of the online subtitle search: the chosen ones first, then the usual others.
// Every tick changes the page behind at once; the rows follow the model's order.
Item {
    id: sheet
    objectName: "onlineLanguagesSheet"
    // An OnlineSubtitlesScreen.
    property var model: null
    signal done(var value)
    implicitWidth: 480
    implicitHeight: Math.min(column.implicitHeight + 12, (Window.window ? Window.window.height : 800) * 0.8)

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        Column {
            id: column
            width: parent.width
            Label {
                width: parent.width
                leftPadding: 20
                rightPadding: 48
                bottomPadding: 8
                text: T.t("Languages", "Diller")
                color: Theme.c.text
                font.pixelSize: 16
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            Repeater {
                model: sheet.model ? sheet.model.langRows : []
                CheckBox {
                    required property var modelData
                    objectName: "onlineLang-" + modelData.code
                    width: column.width
                    leftPadding: 20
                    text: modelData.label
                    checked: modelData.ticked
                    onClicked: {
                        sheet.model.toggleLang(modelData.code)
                        checked = Qt.binding(function() { return modelData.ticked })
                    }
                }
            }
        }
    }
}
