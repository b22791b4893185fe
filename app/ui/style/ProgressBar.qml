import QtQuick
import QtQuick.Templates as T
import Vexo

T.ProgressBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    contentItem: Item {
        implicitWidth: 200
        implicitHeight: 4
        clip: true

        Rectangle {
            width: control.position * parent.width
            height: parent.height
            radius: 2
            color: Theme.c.accent
            visible: !control.indeterminate
        }
        Rectangle {
            id: runner
            width: parent.width * 0.35
            height: parent.height
            radius: 2
            color: Theme.c.accent
            visible: control.indeterminate
            NumberAnimation on x {
                running: control.indeterminate && control.visible
                from: -runner.width
                to: runner.parent ? runner.parent.width : 200
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 4
        y: (control.height - height) / 2
        height: 4
        radius: 2
        color: Theme.c.surfaceHigher
    }
}
