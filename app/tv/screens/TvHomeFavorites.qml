import QtQuick
import Vexo

// The Favorites tab: favourite channels as numbered rows, then favourite movies and series as a
// six-column poster grid, each under a heading with its count.
Flickable {
    id: favs
    property Item home: null
    readonly property var vm: home ? home.vm : null
    readonly property real cell: (width - 5 * TvScale.px(14)) / 6

    contentWidth: width
    contentHeight: column.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        width: favs.width

        TvText {
            objectName: "tvFavChannelsHeading"
            visible: favs.vm ? favs.vm.favChannels.count > 0 : false
            topPadding: TvScale.px(4)
            bottomPadding: TvScale.px(8)
            text: T.t("Channels", "Kanallar") + " (" + (favs.vm ? favs.vm.favChannels.count : 0) + ")"
            tvStyle: "tvLabel"
            font.weight: 700
        }
        Repeater {
            model: favs.vm ? favs.vm.favChannels : null
            delegate: TvHomeChannelRow {
                width: column.width
                home: favs.home
                listName: "favChannels"
            }
        }
        TvText {
            objectName: "tvFavPostersHeading"
            visible: favs.vm ? favs.vm.favPosters.count > 0 : false
            topPadding: TvScale.px(4)
            bottomPadding: TvScale.px(8)
            text: T.t("Movies & Series", "Filmler ve Diziler") + " (" + (favs.vm ? favs.vm.favPosters.count : 0) + ")"
            tvStyle: "tvLabel"
            font.weight: 700
        }
        Flow {
            width: column.width
            spacing: TvScale.px(14)
            Repeater {
                model: favs.vm ? favs.vm.favPosters : null
                delegate: TvHomePoster {
                    width: favs.cell
                    height: favs.cell * 1.5
                    home: favs.home
                    listName: "favPosters"
                }
            }
        }
    }
}
