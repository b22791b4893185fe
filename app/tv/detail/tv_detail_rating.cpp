/*
 * Holds the state of the star row and works out its texts and key handling from two inputs: the
 * rating in the user store and the star that has the focus. Activating a star or the clear button
 * goes through set to RatingService, and the store's ratings signal is passed on as changed, so
 * the properties are read again.
 */
#include "tv/detail/tv_detail_rating.h"

#include "data/stores/user_store.h"
#include "features/rating_service.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "tv/toolkit/tv_keys.h"

namespace vexo {

TvMyRating::TvMyRating(UserStore *store, ItemPtr item, QObject *parent)
    : QObject(parent), m_store(store), m_item(std::move(item)) {
    // Looked up at each rating, not once here, so a catalogue loaded or replaced later is the one
    // used.
    catalog = [] {
        AppState *app = AppState::instance();
        return app ? app->catalog().get() : nullptr;
    };
    if (store)
        connect(store, &UserStore::ratingsRevisionChanged, this, &TvMyRating::changed);
}

void TvMyRating::setIdentity(std::optional<QString> imdbId, std::optional<QString> originalName) {
    m_imdbId = std::move(imdbId);
    m_originalName = std::move(originalName);
    // current() also looks up by the IMDb id, so a new identity can change the rating shown.
    Q_EMIT changed();
}

std::optional<int> TvMyRating::current() const {
    if (!m_store || !m_item)
        return std::nullopt;
    return m_store->myRating(m_item->key, m_imdbId);
}

int TvMyRating::shownValue() const {
    // The focus previews a value: with 2 stored and star 4 focused the row shows 4, and 2 again
    // once the focus leaves.
    if (m_focusedStar)
        return *m_focusedStar;
    return currentValue();
}

QString TvMyRating::statusText() const {
    const std::optional<int> now = current();
    if (!m_focusedStar) {
        if (!now)
            return tr2(QStringLiteral("Not rated yet"), QStringLiteral("Henüz puan vermediniz"));
        return tr2(QStringLiteral("Your rating: %1 of 5").arg(*now), QStringLiteral("Puanınız: 5 üzerinden %1").arg(*now));
    }
    const int n = *m_focusedStar;
    // Matches activate: OK on the star equal to the rating clears it, so the text says so.
    if (now && *now == n)
        return clearText();
    return tr2(n == 1 ? QStringLiteral("Rate 1 star") : QStringLiteral("Rate %1 stars").arg(n),
               QStringLiteral("%1 yıldız verin").arg(n));
}

QString TvMyRating::caption() const { return tr2(QStringLiteral("Your rating"), QStringLiteral("Puanınız")); }
QString TvMyRating::clearText() const { return tr2(QStringLiteral("Clear rating"), QStringLiteral("Puanı kaldırın")); }

void TvMyRating::starFocus(int star, bool focused) {
    if (star < 1 || star > 5)
        return;
    // A focus loss resets only its own star. If star 4 reports its focus before star 3 reports the
    // loss, the late loss of 3 leaves 4 in place.
    if (focused)
        m_focusedStar = star;
    else if (m_focusedStar == star)
        m_focusedStar.reset();
    Q_EMIT changed();
}

void TvMyRating::clearFocus(bool focused) {
    m_clearFocused = focused;
    Q_EMIT changed();
}

void TvMyRating::activate(int star) {
    if (star < 1 || star > 5)
        return;
    const std::optional<int> now = current();
    set(now && *now == star ? std::nullopt : std::optional<int>(star));
}

int TvMyRating::activateClear() {
    m_clearFocused = false;
    // Read before clearing, since afterwards the old rating is no longer there to return; 0 means
    // there was none.
    const int to = currentValue();
    set(std::nullopt);
    return to;
}

bool TvMyRating::key(int key, bool repeat) const {
    if (repeat && tvIsOkKey(key))
        return true;
    if (key == Qt::Key_Left && m_focusedStar == 1)
        return true;
    // On star 5 Right is held back only while there is no rating; with one it is let through, and
    // the clear button then holds it.
    if (key == Qt::Key_Right && (m_clearFocused || (m_focusedStar == 5 && !current())))
        return true;
    return false;
}

void TvMyRating::set(std::optional<int> stars) {
    if (!m_store || !m_item)
        return;
    const Catalog *c = catalog ? catalog() : nullptr;
    RatingService::rateItem(*m_store, *m_item, stars, c, m_imdbId, m_originalName);
}

}  // namespace vexo
