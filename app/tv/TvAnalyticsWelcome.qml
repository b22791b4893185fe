import QtQuick
import Vexo
import Vexo.Nav

// The usage-data question on TV: the welcome page of a first run, or (with `dialog`) the dialog
// over the home page. Until the TV's own consent pages arrive this is the shared question in TV
// controls; Allow has the focus first.
FocusScope {
    id: page
    objectName: dialog ? "tvConsentDialog" : "tvAnalyticsWelcome"
    property var model: null
    property bool dialog: false
    signal done()

    // A page fills its route; the dialog has a size of its own.
    implicitWidth: TvScale.px(820)
    implicitHeight: TvScale.px(460)
    width: implicitWidth
    height: implicitHeight

    function choose(allowed) {
        if (page.model)
            page.model.saveConsent(allowed, page.dialog ? "dialog" : "first_run")
        if (!page.dialog) {
            page.done()
            return
        }
        var route = Nav.routeOf(page)
        var nav = Nav.of(page)
        if (route && nav)
            nav.maybePopRoute(route, allowed, true)
    }

    Rectangle {
        id: card
        anchors.fill: parent
        radius: TvScale.px(16)
        color: page.dialog ? Theme.c.surfaceHigh : "transparent"
        TvSurface.color: page.dialog ? color : Theme.c.bg

        TvMessage {
            id: message
            anchors.fill: parent
            icon: "\u2605"
            title: T.t("Help us improve the app", "Uygulamayı birlikte geliştirelim")
            body: T.t("To find the features people use most and fix the problems you run into, we'd like your permission to use usage data that is never linked to your account or device and is kept only as totals. What you watch and your playlist addresses are never sent. You can change this anytime in Settings.",
                      "Uygulamada en çok kullanılan özellikleri bulmak ve yaşadığınız sorunları çözebilmek için, hesabınızla ya da cihazınızla ilişkilendirilmeyen, yalnızca toplam sayı olarak tutulan kullanım verilerini kullanmak için izninizi istiyoruz. İzlediğiniz içerikler ve liste adresleriniz hiçbir zaman gönderilmez. Bu tercihi istediğiniz zaman Ayarlar'dan değiştirebilirsiniz.")
            TvButton {
                objectName: "tvConsentAllow"
                primary: true
                autofocus: true
                text: T.t("Allow", "İzin Ver")
                onSelect: page.choose(true)
            }
            TvButton {
                objectName: "tvConsentDeny"
                text: T.t("Don't Allow", "İzin Verme")
                onSelect: page.choose(false)
            }
        }
    }
}
