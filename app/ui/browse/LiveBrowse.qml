import QtQuick

// The Live tab.
BrowseScreen {
    section: 0
}
