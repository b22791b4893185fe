import QtQuick
import QtQuick.Controls

// The full-screen PIN page that opens the app. A right PIN lowers the lock's gate, and the gate
// layer then removes this page.
Item {
    id: page
    objectName: "adultGate"
    // An AdultGateModel.
    property var model: null
    property color textColor: "#f4f4f5"
    property color secondaryColor: "#a1a1aa"
    property color errorColor: "#f87171"

    Rectangle {
        anchors.fill: parent
        color: "#000000"
        opacity: 0.92
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, box.implicitHeight + 48)
        clip: true

        Column {
            id: box
            width: Math.min(360, parent.width - 48)
            anchors.centerIn: parent
            spacing: 14

            Label {
                text: "PIN"
                color: page.textColor
                font.pixelSize: 22
                font.bold: true
            }
            Label {
                width: parent.width
                text: page.model ? page.model.message : ""
                color: page.secondaryColor
                wrapMode: Text.Wrap
            }
            TextField {
                id: field
                objectName: "adultPinField"
                width: parent.width
                placeholderText: "PIN"
                echoMode: TextInput.Password
                passwordCharacter: "•"
                maximumLength: 5
                inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,5}/ }
                enabled: page.model ? !page.model.busy && !page.model.waiting : false
                onAccepted: page.submit()
            }
            Label {
                objectName: "adultPinError"
                width: parent.width
                visible: text.length > 0
                text: page.model ? page.model.errorText : ""
                color: page.errorColor
                wrapMode: Text.Wrap
                maximumLineCount: 3
            }
            Button {
                objectName: "adultPinOk"
                anchors.right: parent.right
                text: page.model ? page.model.okText : "OK"
                highlighted: true
                enabled: page.model ? !page.model.busy && !page.model.waiting : false
                onClicked: page.submit()
            }
        }
    }

    function submit() {
        if (page.model)
            page.model.submit(field.text)
    }

    Connections {
        target: page.model
        function onClearField() { field.text = "" }
    }

    Component.onCompleted: {
        if (page.model)
            page.model.followWait()
        field.forceActiveFocus()
    }
}
