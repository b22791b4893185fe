// What the TV movie and series pages share: the one-line meta summary under the title, the
// favourites button's texts and toggle, and the listener that redraws a page when the user's
// data changes (and after the player it opened has closed).
#pragma once

#include "data/catalog/catalog.h"
#include "tv/player/tv_player_screen.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QQuickItem;

namespace vexo {

class AppLocalizations;
class UserStore;

struct TvDetailMetaParts {
    std::optional<QString> genre;
    std::optional<int> year;
    double rating = 0;
    std::optional<QString> imdb;
    std::optional<QString> released;
    std::optional<QString> runtimeText;
    std::optional<std::chrono::seconds> runtime;
};

// Year (else the trimmed release date), runtime (else its text), genre, "★ r.r/10" above 0 and
// "IMDb x", joined by " • "; empty when there is nothing to say.
QString tvDetailMeta(const AppLocalizations &l10n, const TvDetailMetaParts &parts);

// "Add to Favorites" / "Remove from Favorites" in the screens' language.
QString tvFavoriteLabel(bool favorite);
// Toggles the mark when there is a store; `onChanged` runs either way.
void tvToggleFavorite(UserStore *store, const CatalogItem &item, const std::function<void()> &onChanged);

// Redraws its page when the store's history/watched or lists counter moves, never inside a
// frame being built: a change coalesces into one redraw after the current events. Opening the
// player goes through it so that the page redraws once the player has closed.
class TvUserDataListener : public QObject {
    Q_OBJECT
public:
    TvUserDataListener(UserStore *store, std::function<bool()> shown, QObject *parent = nullptr);

    void onUserData();
    // Opens the player for `screen` over `context` and waits for the page to close.
    QCoro::Task<> openPage(QQuickItem *context, TvPlayerScreen screen);
    // Tests open their own player.
    std::function<QCoro::Task<>(QQuickItem *, TvPlayerScreen)> opener;

Q_SIGNALS:
    void rebuild();

private:
    QPointer<UserStore> m_store;
    std::function<bool()> m_shown;
    bool m_pending = false;
};

}  // namespace vexo
