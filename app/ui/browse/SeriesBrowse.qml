import QtQuick

// The Series tab.
BrowseScreen {
    section: 2
}
