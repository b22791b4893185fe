import QtQuick
import QtQuick.Templates as T
import Vexo

T.Label {
    color: Theme.c.text
    linkColor: Theme.c.accentText
}
