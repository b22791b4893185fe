/*
 * Asks the user once to accept the offline download terms and remembers when they did.
 * ensureOfflineTerms() returns early when a time is already stored; otherwise it shows the dialog,
 * waits for its answer and writes the current time only after a true. The dialog takes its texts
 * from offlineTermsText() at construction, so they stay in the language it was opened in.
 */
#include "ui/offline/offline_terms.h"

#include "core/clock.h"
#include "data/stores/settings_store.h"
#include "features/download_service.h"
#include "l10n/offline_terms_text.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"

#include <QPointer>

namespace vexo {

OfflineTermsDialog::OfflineTermsDialog(const AppLocalizations &l10n, int retentionDays, QObject *parent)
    : SheetModel(parent) {
    const OfflineTermsText t = offlineTermsText(l10n, retentionDays);
    m_title = t.title;
    m_lines = t.lines;
    m_linkText = t.linkText;
    m_termsUrl = QUrl(t.termsUrl);
    m_checkText = t.checkText;
    m_cancelText = t.cancelText;
    m_acceptText = t.acceptText;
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
    // With the box unchecked this does nothing and the dialog stays open.
    if (m_checked)
        close(true);
}

QCoro::Task<bool> ensureOfflineTerms(ShellCtx ctx) {
    QPointer<AppState> app = ctx ? ctx->app() : nullptr;
    if (!app || !app->hasSettings())
        co_return false;
    // A missing time and a stored 0 both count as not accepted.
    if (app->settings().offlineTermsAcceptedAt().value_or(0) >= 1)
        co_return true;
    auto dialog = std::make_unique<OfflineTermsDialog>(UiLanguage::instance()->l10n(),
                                                       DownloadService::instance()->retentionDays());
    // The coroutine frame owns the dialog, so it outlives this wait.
    const QVariant answer = co_await ctx->showDialog(dialog.get());
    // The type is tested first because toBool() would also turn a string such as "x" into true.
    if (answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return false;
    // The store may have gone while the dialog was open.
    if (!app || !app->hasSettings())
        co_return false;
    app->settings().setOfflineTermsAcceptedAt(Clock::nowMs());
    co_return true;
}

}  // namespace vexo
