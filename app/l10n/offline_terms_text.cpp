/*
 * Builds the wording of the download notice in Turkish or English, ready to show.
 * offlineTermsText() reads the language once and fills one OfflineTermsText from it: title, four
 * bullets, link, check box and button texts. The number of days is printed into the second bullet,
 * through retentionPeriodText() in English and directly in Turkish. Nothing here enforces that
 * period, so the caller has to pass the one the deletion really uses.
 */
#include "l10n/offline_terms_text.h"

#include "core/links.h"
#include "l10n/app_localizations.h"

namespace vexo {

namespace {
// The parentheses matter at the call sites: u8("...") calls this function and gives a QString,
// while u8"..." without them is the C++ literal prefix and gives a plain character array.
QString u8(const char *text) { return QString::fromUtf8(text); }

#ifdef VEXO_MAKER_LEGAL_NAME
// The build setting has to expand to a quoted string literal, quotes included, or this line does
// not compile. Its bytes are later decoded as UTF-8, so a name with letters such as "Ş" must be
// passed in that encoding.
constexpr const char *kMakerLegalName = VEXO_MAKER_LEGAL_NAME;
#else
constexpr const char *kMakerLegalName = "Norvandel Ltd. Şti.";
#endif
}  // namespace

// Exactly 1 takes the singular; other values take the plural, so 0 gives "0 days" and 7 gives "7
// days". The wording is English whatever the screen language is.
QString retentionPeriodText(int days) {
    return days == 1 ? u8("1 day") : QString::number(days) + u8(" days");
}

OfflineTermsText offlineTermsText(const AppLocalizations &l10n, int retentionDays) {
    // Read once so that bullets, buttons and link all follow the same language within one result.
    const bool tr = isTurkish(l10n);
    // Used by the Turkish bullet alone. A Turkish noun stays singular after a number, so "1 gün"
    // and "7 gün" need no separate form.
    const QString n = QString::number(retentionDays);
    const QString app = u8("Vexo Player");
    const QString maker = u8(kMakerLegalName);
    OfflineTermsText t;
    t.title = tr ? u8("Uçak Modu – Lütfen Okuyun") : u8("Flight Mode – Please Read");
    if (tr) {
        // Entries are separated by the commas between the expressions; neighbouring literals
        // inside one u8() call join into a single text. With 7 days the second bullet reads
        // "indirme bittikten 7 gün sonra otomatik silinir". A change of meaning here needs the
        // same change in the English list below, since nothing ties the two together.
        t.lines = {
            u8("• Yalnızca izlemeye yasal hakkınız olan içerikleri indirin. Telif hakkıyla korunan içerikleri hak sahibinin "
               "izni olmadan kaydetmek yasaktır."),
            u8("• İndirilen kopya yalnız bu uygulamada, kişisel kullanım içindir: paylaşılamaz, dışa aktarılamaz ve "
               "indirme bittikten ") + n + u8(" gün sonra otomatik silinir."),
            u8("• ") + app + u8(" içerik sağlamaz; indirme doğrudan sizin girdiğiniz sağlayıcıdan yapılır. İçeriğin "
                                "yasallığından ve sağlayıcınızın şartlarına uymaktan siz sorumlusunuz. ") +
                maker + u8(" bu özelliğin kullanımından doğan hiçbir sorumluluğu kabul etmez."),
            u8("• Sağlayıcınızın şartları indirmeye izin vermiyorsa bu özelliği kullanmayın."),
        };
    } else {
        // Same four bullets in the same order as the Turkish list. The period comes with its unit,
        // so 1 reads "automatically 1 day after it finishes" and 7 reads "automatically 7 days
        // after it finishes".
        t.lines = {
            u8("• Download only content you are legally entitled to watch. Saving copyrighted content without the rights "
               "holder's permission is not allowed."),
            u8("• A download is a personal copy for this app only: it cannot be shared or exported and is deleted "
               "automatically ") + retentionPeriodText(retentionDays) + u8(" after it finishes."),
            u8("• ") + app + u8(" provides no content; downloads come directly from the provider you entered. You are "
                                "responsible for the legality of the content and for following your provider's terms. ") +
                maker + u8(" accepts no liability for how you use this feature."),
            u8("• If your provider's terms don't allow downloading, don't use this feature."),
        };
    }
    t.linkText = tr ? u8("Kullanım koşullarının tamamı") : u8("Full terms of use");
    // The language code comes from the same flag as the texts, so the link is requested for the
    // language the user has just read.
    t.termsUrl = Links::appTerms(tr ? u8("tr") : u8("en"));
    t.checkText = tr ? u8("Okudum; yalnız hakkım olan içerikleri indireceğim.")
                     : u8("I have read this and will download only content I have the rights to.");
    t.cancelText = tr ? u8("Vazgeç") : u8("Cancel");
    t.acceptText = tr ? u8("Kabul et ve indir") : u8("Accept and download");
    return t;
}

}  // namespace vexo
