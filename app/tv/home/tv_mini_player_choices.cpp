/*
 * Offers the ways out of the small video window and hands the TV home a set of hooks onto it.
 * tvHomeMini wraps a TvMiniPlayer in callbacks; its showChoices hook runs showTvMiniChoices, which
 * suspends on the dialog and then resumes, closes, or closes and exits. The hooks that touch the
 * player test their pointer at each call, so once it is gone they do nothing, or answer false or
 * an empty title.
 */
#include "tv/home/tv_mini_player_choices.h"

#include "l10n/ui_language.h"
#include "state/nav/navigator.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/toolkit/tv_watched.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace vexo {

namespace {

Navigator *navigatorOf(QQuickItem *context) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    // Without a context, or with one that has no navigator, the root model's navigator serves.
    return nav ? nav : TvRootModel::instance()->navigator();
}

}  // namespace

QCoro::Task<> showTvMiniChoices(QQuickItem *context, std::function<void()> leaveApp) {
    TvMiniPlayer *mini = TvMiniPlayer::instance();
    // The dialog can stay up longer than the page or its navigator lives, so both are held weakly
    // and tested after the wait.
    QPointer<Navigator> nav(navigatorOf(context));
    QPointer<QQuickItem> view(context);
    const QString title = mini->title();
    const QList<TvOption> options{
        {QStringLiteral("\u2922"), QStringLiteral("full"), tr2(QStringLiteral("Back to Full Screen"), QStringLiteral("Tam Ekrana Dön"))},
        {QStringLiteral("\u2715"), QStringLiteral("close"),
         tr2(QStringLiteral("Close Small Window"), QStringLiteral("Küçük Pencereyi Kapat"))},
        {QStringLiteral("\u21E5"), QStringLiteral("exit"), tr2(QStringLiteral("Leave the App"), QStringLiteral("Uygulamadan Çık"))}};
    const std::optional<QString> chosen =
        co_await showTvOptions(context, tr2(QStringLiteral("Small Window"), QStringLiteral("Küçük Pencere")), options,
                               QStringLiteral("full"), title.isEmpty() ? std::nullopt : std::optional<QString>(title));
    if (!chosen)
        co_return;
    if (*chosen == QLatin1String("full")) {
        if (nav)
            co_await mini->resume(nav);
        co_return;
    }
    // Both remaining answers close the small window; "exit" then goes on to leave the app.
    mini->close();
    if (*chosen != QLatin1String("exit"))
        co_return;
    if (leaveApp)
        leaveApp();
    else if (view && view->window())
        view->window()->close();
}

TvHomeMini tvHomeMini(std::function<QQuickItem *()> page, TvMiniPlayer *mini) {
    QPointer<TvMiniPlayer> m(mini ? mini : TvMiniPlayer::instance());
    TvHomeMini h;
    h.holdsVideo = [m] { return m && m->holdsVideo(); };
    h.holdsFocus = [m] { return m && m->focused(); };
    h.title = [m] { return m ? m->title() : QString(); };
    h.unfocus = [m] {
        if (m)
            m->unfocus();
    };
    h.resume = [m, page] {
        // The page is asked for at call time, not when the hooks are built, and the resume is not
        // awaited.
        if (m)
            m->resume(navigatorOf(page ? page() : nullptr));
    };
    h.close = [m] {
        if (m)
            m->close();
    };
    h.showChoices = [page] { showTvMiniChoices(page ? page() : nullptr); };
    return h;
}

}  // namespace vexo
