/*
 * Starts a catalog refresh from the screens and reports its result as a toast. refreshWithConfirm
 * turns away a missing account or a running refresh and then asks; retryRefresh checks only the
 * account. Both end in refreshAndReport, which awaits the app state and words the outcome through
 * refreshOutcomeToast.
 */
#include "ui/widgets/refresh_actions.h"

#include "l10n/ui_language.h"
#include "state/app_state.h"

#include <QCoro/QCoroFuture>

namespace vexo {

namespace {

QString u8(const char *text) { return QString::fromUtf8(text); }

QString addAccountFirst() { return tr2(u8("Add an IPTV account first."), u8("Önce bir IPTV hesabı ekleyin.")); }

QCoro::Task<> refreshAndReport(ShellCtx ctx) {
    const RefreshOutcome outcome = co_await ctx->app()->refresh();
    // Checked after the wait, because the screen may have gone during the refresh. The refresh
    // itself has run by then; only the toast is skipped.
    if (!ctx->mounted())
        co_return;
    if (const auto t = refreshOutcomeToast(outcome))
        ctx->toast(t->first, t->second);
}

}  // namespace

// The second value of the pair marks an error toast, and only a failed refresh sets it.
std::optional<std::pair<QString, bool>> refreshOutcomeToast(const RefreshOutcome &outcome) {
    switch (outcome.kind) {
    case RefreshOutcomeKind::ok:
        return std::pair{tr2(u8("List updated"), u8("Liste güncellendi")), false};
    case RefreshOutcomeKind::noAccount:
        return std::pair{addAccountFirst(), false};
    case RefreshOutcomeKind::failed:
        // The failure's own message comes first; the general text fills in only when there is
        // none.
        return std::pair{outcome.message.value_or(tr2(u8("Refresh failed"), u8("Yenileme başarısız"))), true};
    case RefreshOutcomeKind::superseded:
        break;
    }
    return std::nullopt;
}

QCoro::Task<> refreshWithConfirm(ShellCtx ctx) {
    AppState *app = ctx->app();
    if (!app->active()) {
        ctx->toast(addAccountFirst());
        co_return;
    }
    // Checked before the question and not again after the answer, so a refresh begun while the
    // dialog was open does not stop this one from calling refresh().
    if (app->phase() == LoadPhase::refreshing) {
        ctx->toast(tr2(u8("The list is already refreshing…"), u8("Liste zaten yenileniyor…")));
        co_return;
    }
    const bool yes = co_await ctx->confirm(
        tr2(u8("Refresh the list?"), u8("Liste yenilensin mi?")),
        tr2(u8("The channel, movie and series list will be downloaded again from the server. You can keep using the "
               "app in the meantime."),
            u8("Kanal, film ve dizi listesi sunucudan yeniden indirilecek. Bu sırada uygulamayı kullanmaya devam "
               "edebilirsiniz.")));
    if (!yes)
        co_return;
    co_await refreshAndReport(ctx);
}

QCoro::Task<> retryRefresh(ShellCtx ctx) {
    if (!ctx->app()->active()) {
        ctx->toast(addAccountFirst());
        co_return;
    }
    co_await refreshAndReport(ctx);
}

}  // namespace vexo
