import QtQuick
import Vexo
// Every control, focused and not, busy, disabled, with an error: the control sheet of the
// screenshots.
Item {
    Column {
        x: 40; y: 28
        spacing: 22
        Row {
            spacing: 24
            TvButton { objectName: "sheetFocused"; text: "Play"; icon: "\u25B6"; primary: true }
            TvButton { text: "Resume"; icon: "\u21BA"; primary: true }
            TvButton { text: "Saving"; icon: "\u2713"; busy: true }
            TvButton { text: "Delete"; icon: "\u2716"; disabled: true }
            TvButton { text: "Selected"; selected: true }
            // The scrim form is drawn over video: a dark picture stands in for it.
            Rectangle {
                width: overVideo.width + 24; height: overVideo.height + 16
                radius: 8
                color: "#202830"
                TvButton { id: overVideo; objectName: "sheetScrim"; x: 12; y: 8; text: "Over video"; scrim: true }
            }
        }
        Row {
            spacing: 18
            TvChip { text: "All"; selected: true; height: TvScale.px(40) }
            TvChip { objectName: "sheetChip"; text: "Movies"; height: TvScale.px(40) }
            TvChip { text: "Series"; height: TvScale.px(40) }
        }
        Row {
            spacing: 24
            TvTextField { label: "Server address"; hint: "http://example.com"; fieldWidth: 360 }
            TvTextField { label: "Password"; obscure: true; text: "secret"; fieldWidth: 260 }
            TvTextField { label: "User name"; error: "Type your user name"; fieldWidth: 300 }
        }
        Row {
            spacing: 24
            TvCard {
                width: 420
                TvText { text: "A card"; tvStyle: "tvHeading" }
                TvText { width: 380; text: "Focused tiles inside are backed by the card."; tvStyle: "tvMuted"; wrapMode: Text.Wrap }
                Item { width: 1; height: 12 }
                TvButton { objectName: "sheetCardButton"; text: "Inside a card" }
            }
            TvImage { width: 120; height: 180 }
            TvBanner {
                width: 600
                title: "The guide is out of date"
                text: "Refresh it to see what is on now."
                actions: [ TvButton { text: "Refresh" } ]
            }
        }
        TvBanner {
            width: 560
            title: "Narrow banner"
            text: "Its actions go below."
            actions: [ TvButton { text: "Retry" }, TvButton { text: "Settings" } ]
        }
        Row {
            spacing: 40
            TvKeyHintBar { hints: [{ key: "OK", label: "Select" }, { key: "\u25B2\u25BC", label: "Move" }, { key: "Back", label: "Close" }] }
            TvHintText { text: "\u25BA Next page   \u25C4 Previous page"; tvStyle: "tvCaption" }
        }
    }
    TvMessage {
        x: 860; y: 520; width: 400; height: 280
        icon: "\u2601"
        title: "Nothing here yet"
        body: "Add an account to see its channels."
        TvButton { text: "Add account" }
    }
}
