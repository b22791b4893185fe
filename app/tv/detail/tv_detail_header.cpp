/*
 * Builds the texts shared by the TV detail pages and turns store changes into redraws.
 * TvUserDataListener funnels both revision signals, and the closing of the player, through
 * onUserData, which queues one rebuild for the next pass of the event loop.
 */
#include "tv/detail/tv_detail_header.h"

#include "data/stores/user_store.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "tv/home/tv_home_open.h"

#include <QTimer>

namespace vexo {

namespace {

// Blank text becomes none, so one test by the caller skips both missing and blank parts.
std::optional<QString> trimmed(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

}  // namespace

QString tvDetailMeta(const AppLocalizations &l10n, const TvDetailMetaParts &m) {
    QStringList parts;
    if (m.year)
        parts << QString::number(*m.year);
    else if (auto r = trimmed(m.released))
        parts << *r;
    if (m.runtime)
        parts << formatRuntime(l10n, std::chrono::duration_cast<std::chrono::microseconds>(*m.runtime));
    else if (auto r = trimmed(m.runtimeText))
        parts << *r;
    if (auto g = trimmed(m.genre))
        parts << *g;
    // A rating of 0 counts as unrated and is left out; 7.46 reads "★ 7.5/10".
    if (m.rating > 0)
        parts << QStringLiteral("★ ") + QString::number(m.rating, 'f', 1) + QStringLiteral("/10");
    if (m.imdb)
        parts << QStringLiteral("IMDb ") + *m.imdb;
    return parts.join(QStringLiteral(" • "));
}

QString tvFavoriteLabel(bool favorite) {
    return favorite ? tr2(QStringLiteral("Remove from Favorites"), QStringLiteral("Favorilerden çıkar"))
                    : tr2(QStringLiteral("Add to Favorites"), QStringLiteral("Favorilere ekle"));
}

void tvToggleFavorite(UserStore *store, const CatalogItem &item, const std::function<void()> &onChanged) {
    if (store)
        store->toggleFavorite(item.key);
    if (onChanged)
        onChanged();
}

TvUserDataListener::TvUserDataListener(UserStore *store, std::function<bool()> shown, QObject *parent)
    : QObject(parent), m_store(store), m_shown(std::move(shown)) {
    // Without a store no signal arrives, yet openPage still redraws after the player.
    if (!store)
        return;
    connect(store, &UserStore::historyRevisionChanged, this, &TvUserDataListener::onUserData);
    connect(store, &UserStore::listsRevisionChanged, this, &TvUserDataListener::onUserData);
}

void TvUserDataListener::onUserData() {
    // If history and lists both move before the timer fires, the second call ends here and one
    // rebuild follows.
    if (m_pending)
        return;
    m_pending = true;
    // A store change can come while a binding of the page is being evaluated: redraw after it.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so a change made while the page rebuilds can queue another
        // redraw.
        m_pending = false;
        if (!m_shown || m_shown())
            Q_EMIT rebuild();
    });
}

QCoro::Task<> TvUserDataListener::openPage(QQuickItem *context, TvPlayerScreen screen) {
    // The page may be destroyed while the player is open; after the wait members may be touched
    // only if this pointer still holds.
    QPointer<TvUserDataListener> self(this);
    if (opener)
        co_await opener(context, std::move(screen));
    else
        co_await tvPlayUntilClosed(context, std::move(screen));
    if (self)
        self->onUserData();
}

}  // namespace vexo
