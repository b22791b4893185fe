#include "ui/offline/offline_terms.h"

#include "core/clock.h"
#include "core/links.h"
#include "data/stores/settings_store.h"
#include "features/download_service.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"

#include <QPointer>

namespace vexo {

namespace {
QString u8(const char *text) { return QString::fromUtf8(text); }
}  // namespace

QString retentionPeriodText(int days) {
    return days == 1 ? u8("1 day") : QString::number(days) + u8(" days");
}

OfflineTermsDialog::OfflineTermsDialog(const AppLocalizations &l10n, int retentionDays, QObject *parent)
    : SheetModel(parent) {
    const bool tr = isTurkish(l10n);
    const QString n = QString::number(retentionDays);
    const QString app = u8("Vexo Player");
    m_title = tr ? u8("Uçak Modu – Lütfen Okuyun") : u8("Flight Mode – Please Read");
    if (tr) {
        m_lines = {
            u8("• Yalnızca izlemeye yasal hakkınız olan içerikleri indirin. Telif hakkıyla korunan içerikleri hak sahibinin "
               "izni olmadan kaydetmek yasaktır."),
            u8("• İndirilen kopya yalnız bu uygulamada, kişisel kullanım içindir: paylaşılamaz, dışa aktarılamaz ve "
               "indirme bittikten ") + n + u8(" gün sonra otomatik silinir."),
            u8("• ") + app + u8(" içerik sağlamaz; indirme doğrudan sizin girdiğiniz sağlayıcıdan yapılır. İçeriğin "
                                "yasallığından ve sağlayıcınızın şartlarına uymaktan siz sorumlusunuz. Norvandel Ltd. "
                                "Şti. bu özelliğin kullanımından doğan hiçbir sorumluluğu kabul etmez."),
            u8("• Sağlayıcınızın şartları indirmeye izin vermiyorsa bu özelliği kullanmayın."),
        };
    } else {
        m_lines = {
            u8("• Download only content you are legally entitled to watch. Saving copyrighted content without the rights "
               "holder's permission is not allowed."),
            u8("• A download is a personal copy for this app only: it cannot be shared or exported and is deleted "
               "automatically ") + retentionPeriodText(retentionDays) + u8(" after it finishes."),
            u8("• ") + app + u8(" provides no content; downloads come directly from the provider you entered. You are "
                                "responsible for the legality of the content and for following your provider's terms. "
                                "Norvandel Ltd. Şti. accepts no liability for how you use this feature."),
            u8("• If your provider's terms don't allow downloading, don't use this feature."),
        };
    }
    m_linkText = tr ? u8("Kullanım koşullarının tamamı") : u8("Full terms of use");
    m_termsUrl = QUrl(Links::appTerms(tr ? u8("tr") : u8("en")));
    m_checkText = tr ? u8("Okudum; yalnız hakkım olan içerikleri indireceğim.")
                     : u8("I have read this and will download only content I have the rights to.");
    m_cancelText = tr ? u8("Vazgeç") : u8("Cancel");
    m_acceptText = tr ? u8("Kabul et ve indir") : u8("Accept and download");
}

QUrl OfflineTermsDialog::viewUrl() const { return QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/offline/OfflineTermsDialog.qml")); }

void OfflineTermsDialog::activate(const QString &rowId) {
    if (rowId == QLatin1String("accept"))
        accept();
    else if (rowId == QLatin1String("cancel"))
        cancel();
}

void OfflineTermsDialog::setChecked(bool on) {
    if (on == m_checked)
        return;
    m_checked = on;
    Q_EMIT checkedChanged();
}

void OfflineTermsDialog::accept() {
    if (m_checked)
        close(true);
}

QCoro::Task<bool> ensureOfflineTerms(ShellCtx ctx) {
    QPointer<AppState> app = ctx ? ctx->app() : nullptr;
    if (!app || !app->hasSettings())
        co_return false;
    if (app->settings().offlineTermsAcceptedAt().value_or(0) >= 1)
        co_return true;
    auto dialog = std::make_unique<OfflineTermsDialog>(UiLanguage::instance()->l10n(),
                                                       DownloadService::instance()->retentionDays());
    const QVariant answer = co_await ctx->showDialog(dialog.get());
    if (answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return false;
    // The store may have gone while the dialog was open.
    if (!app || !app->hasSettings())
        co_return false;
    app->settings().setOfflineTermsAcceptedAt(Clock::nowMs());
    co_return true;
}

}  // namespace vexo
