import QtQuick
import Vexo

// The usage-data question that the TV's welcome page and dialog both show: a heading, what is
// asked and why, and Don't Allow beside Allow, which has the first focus.
Column {
    id: block
    signal choose(bool allowed)
    spacing: TvScale.px(14)

    TvText {
        objectName: "tvConsentHeading"
        width: parent.width
        tvStyle: "tvTitleSm"
        wrapMode: Text.Wrap
        text: T.t("Help us improve the app", "Uygulamayı birlikte geliştirelim")
    }
    TvText {
        objectName: "tvConsentText"
        width: parent.width
        tvStyle: "tvMuted"
        wrapMode: Text.Wrap
        text: T.t("To find the features people use most and fix the problems you run into, we'd like your permission to use usage data that is never linked to your account or device and is kept only as totals. What you watch and your playlist addresses are never sent. You can change this anytime in Settings.",
                  "Uygulamada en çok kullanılan özellikleri bulmak ve yaşadığınız sorunları çözebilmek için, hesabınızla ya da cihazınızla ilişkilendirilmeyen, yalnızca toplam sayı olarak tutulan kullanım verilerini kullanmak için izninizi istiyoruz. İzlediğiniz içerikler ve liste adresleriniz hiçbir zaman gönderilmez. Bu tercihi istediğiniz zaman Ayarlar'dan değiştirebilirsiniz.")
    }
    Item { width: 1; height: TvScale.px(6) }
    Row {
        anchors.right: parent.right
        spacing: TvScale.px(12)
        TvFocus.group: true
        TvButton {
            objectName: "tvAnalyticsConsentDeny"
            icon: "\u2715"
            text: T.t("Don't Allow", "İzin Verme")
            onSelect: block.choose(false)
        }
        TvButton {
            objectName: "tvAnalyticsConsentAllow"
            icon: "\u2713"
            primary: true
            autofocus: true
            text: T.t("Allow", "İzin Ver")
            onSelect: block.choose(true)
        }
    }
}
