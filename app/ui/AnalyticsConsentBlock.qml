import QtQuick
import QtQuick.Controls
import Vexo

// The explanation of the usage-analytics question, with an optional heading.
Column {
    id: block
    property bool heading: false
    property bool turkish: false
    spacing: 8

    function t(en, tr) { return turkish ? tr : en }

    Label {
        visible: block.heading
        width: parent.width
        text: block.t("Help us improve the app", "Uygulamayı birlikte geliştirelim")
        color: Theme.c.text
        font.pixelSize: 18
        font.weight: Font.Bold
        wrapMode: Text.Wrap
    }
    Label {
        width: parent.width
        text: block.t("To find the features people use most and fix the problems you run into, we'd like your permission to use usage data that is never linked to your account or device and is kept only as totals. What you watch and your playlist addresses are never sent. You can change this anytime in Settings.",
                      "Uygulamada en çok kullanılan özellikleri bulmak ve yaşadığınız sorunları çözebilmek için, hesabınızla ya da cihazınızla ilişkilendirilmeyen, yalnızca toplam sayı olarak tutulan kullanım verilerini kullanmak için izninizi istiyoruz. İzlediğiniz içerikler ve liste adresleriniz hiçbir zaman gönderilmez. Bu tercihi istediğiniz zaman Ayarlar'dan değiştirebilirsiniz.")
        color: Theme.c.textSecondary
        font.pixelSize: 14
        lineHeight: 1.45
        wrapMode: Text.Wrap
    }
}
