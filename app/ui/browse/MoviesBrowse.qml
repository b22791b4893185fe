import QtQuick

// The Movies tab.
BrowseScreen {
    section: 1
}
