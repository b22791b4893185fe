import QtQuick
import Vexo

// The settings card of the multiview's count and layout; empty where multiview is not offered.
Item {
    id: card
    objectName: "tvMultiviewSettings"
    readonly property bool offered: probe.offered
    implicitWidth: offered ? body.implicitWidth : 0
    implicitHeight: offered ? body.implicitHeight : 0
    visible: offered

    TvMultiviewChipsModel { id: probe }

    TvCard {
        id: body
        width: card.width
        visible: card.offered
        spacing: 0
        TvText {
            text: T.t("Multiview Layout", "Çoklu Ekran Düzeni")
            tvStyle: "tvHeading"
        }
        Item { width: 1; height: TvScale.px(6) }
        TvText {
            width: parent.width
            wrapMode: Text.WordWrap
            tvStyle: "tvSecondary"
            text: T.t("How many screens multiview opens with and how they are arranged. Open it from the menu or a channel's list.",
                      "Çoklu ekranın kaç ekranla açılacağı ve ekranların nasıl dizileceği. Menüden ya da kanal listesinden açılır.")
        }
        Item { width: 1; height: TvScale.px(14) }
        TvMultiviewLayoutChips { width: parent.width }
    }
}
