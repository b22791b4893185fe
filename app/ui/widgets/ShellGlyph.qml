import QtQuick

// A named glyph of the shell's views, drawn from plain characters until the theme's icon set
// takes their place. Every character must be in the app's fonts (DejaVu Sans, and Symbola for the
// few it lacks, such as the bell), or it shows as a box.
Text {
    id: glyph
    property string name: ""
    property real size: 20
    readonly property var glyphs: ({
        "heart": "\u2665", "heart_outline": "\u2661", "folder_plus": "+", "folder_move": "\u21AA",
        "remove_circle": "\u2296", "check_circle": "\u2714", "remove_done": "\u2718", "list_check": "\u2630",
        "history_off": "\u21BA", "folder": "\u25A4", "add": "+", "live_tv": "\u25A3", "lan": "\u2637",
        "cloud_off": "\u2601", "inbox": "\u2610", "refresh": "\u27F3", "manage_accounts": "\u263A",
        "event_busy": "!", "person_off": "\u2298", "time_lapse": "\u25D4",
        "home": "\u2302", "movie": "\u25B6", "video_library": "\u25A6", "folder_star": "\u2606",
        "settings": "\u2699", "search": "\u26B2", "close": "\u2715", "swap_vert": "\u21C5",
        "chevron_left": "\u2039", "chevron_right": "\u203A", "verified": "\u2714",
        "verified_outline": "\u2713", "filter_off": "\u2298",
        "arrow_back": "\u2190", "unfold_more": "\u2195", "unfold_less": "\u2194", "bell": "\u{1F514}",
        "bell_ring": "\u{1F56D}", "done_all": "\u2714", "play": "\u25B6", "replay": "\u21BA",
        "download": "\u2193", "history": "\u21BA", "checklist": "\u2630", "playlist_check": "\u2611",
        "tv_off": "\u2298", "more_vert": "\u22EE",
        "menu": "\u2630", "menu_open": "\u2261", "visibility": "\u25C9", "grid_view": "\u25A6",
        "edit": "\u270E", "check": "\u2713", "drag_handle": "\u2261", "arrow_upward": "\u2191",
        "arrow_downward": "\u2193", "delete": "\u2716",
        "download_offline": "\u21E9", "download_done": "\u2714", "hourglass": "\u25F7",
        "cloud_upload": "\u21EA", "pause": "\u2016", "list": "\u2630", "phone": "\u260E",
        "dns": "\u2261", "no_entry": "\u2298", "wallpaper": "\u25A7", "add_photo": "\u229E",
        "crop": "\u2B1A", "photo_library": "\u25A8", "brightness": "\u263C",
        "broken_image": "\u22A0",
        "subtitles": "\u25AD", "subtitles_off": "\u2298", "cast": "\u25CE", "cloud": "\u2601",
        "folder_shared": "\u25A5", "storage": "\u25A9", "info": "\u2139",
        "public": "\u2641", "swap_horiz": "\u21C4", "key": "\u2609", "login": "\u21E5",
        "network_search": "\u2A01", "more_horiz": "\u22EF", "image": "\u25A7", "audio": "\u266B",
        "file": "\u25A1", "folder_open": "\u25A4"
    })
    text: glyphs[name] !== undefined ? glyphs[name] : ""
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
