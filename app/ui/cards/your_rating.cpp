/*
 * Turns hovers, taps and keys on the rating bar into rating changes, and supplies the texts that
 * go with them. The model keeps no copy of the rating: current() reads it from RatingAccess each
 * time, and taps, clears and keys all write through set(). Signals from the access object are
 * passed on as changed, which makes QML read the properties again.
 */
#include "ui/cards/your_rating.h"

#include "l10n/app_localizations.h"
#include "l10n/ui_language.h"
#include "ui/cards/item_card.h"

namespace vexo {

// The outer optional says whether anything changes, the inner one what the new rating is. Forward
// from 5 and back from 0 are handled but change nothing; back from 1 sets an empty inner value,
// which removes the rating.
RatingKeyEffect ratingKeyEffect(int current, int key, bool rightToLeft) {
    const int c = std::clamp(current, 0, 5);
    const int forward = rightToLeft ? Qt::Key_Left : Qt::Key_Right;
    const int back = rightToLeft ? Qt::Key_Right : Qt::Key_Left;
    if (key == forward)
        return c == 5 ? RatingKeyEffect{true, std::nullopt} : RatingKeyEffect{true, std::optional<int>(c + 1)};
    if (key == back) {
        if (c == 0)
            return {true, std::nullopt};
        return {true, c == 1 ? std::optional<int>() : std::optional<int>(c - 1)};
    }
    // The digit key codes are consecutive, so Key_3 minus Key_0 gives 3.
    if (key >= Qt::Key_1 && key <= Qt::Key_5)
        return {true, std::optional<int>(key - Qt::Key_0)};
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace || key == Qt::Key_0)
        return {true, std::optional<int>()};
    return {};
}

QString ratingStarTooltip(int star, int current, const AppLocalizations &l10n) {
    if (star == current)
        return tr2(l10n, QStringLiteral("Clear rating"), QString::fromUtf8("Puanı kaldırın"));
    if (isTurkish(l10n))
        return QString::number(star) + QString::fromUtf8(" yıldız verin");
    return star == 1 ? QStringLiteral("Rate 1 star") : QStringLiteral("Rate %1 stars").arg(star);
}

QString ratingAccessibleValue(int current, const AppLocalizations &l10n) {
    if (current <= 0)
        return tr2(l10n, QStringLiteral("Not rated yet"), QString::fromUtf8("Henüz puan vermediniz"));
    return tr2(l10n, QStringLiteral("Your rating: %1 of 5").arg(current),
               QString::fromUtf8("Puanınız: 5 üzerinden %1").arg(current));
}

YourRatingModel::YourRatingModel(QObject *parent) : YourRatingModel(RatingAccess::current(), parent) {}

// The owner is fixed here and not updated on a profile change. After a switch available() turns
// false, and it can turn true again when that profile returns.
YourRatingModel::YourRatingModel(RatingAccess *access, QObject *parent) : QObject(parent), m_access(access) {
    if (!m_access)
        return;
    m_owner = m_access->activeProfileId();
    connect(m_access, &RatingAccess::ratingsChanged, this, &YourRatingModel::changed);
    connect(m_access, &RatingAccess::profileChanged, this, &YourRatingModel::changed);
}

// A value that holds no CardItem clears the item, which makes the bar unavailable.
void YourRatingModel::setItem(const QVariant &item) {
    m_itemValue = item;
    m_item = item.canConvert<CardItem>() ? item.value<CardItem>().item : nullptr;
    Q_EMIT changed();
}

void YourRatingModel::setImdbId(const QString &id) {
    if (id == m_imdbId)
        return;
    m_imdbId = id;
    Q_EMIT changed();
}

bool YourRatingModel::available() const {
    return m_access && m_owner && m_item && m_access->activeProfileId() == m_owner;
}

int YourRatingModel::current() const {
    if (!available())
        return 0;
    // An empty id is passed as no id, not as an empty string.
    const auto imdb = m_imdbId.isEmpty() ? std::nullopt : std::optional<QString>(m_imdbId);
    return std::clamp(m_access->myRating(m_item->key, imdb).value_or(0), 0, 5);
}

// A hovered star takes precedence over the stored rating.
int YourRatingModel::shown() const { return m_hovered > 0 ? m_hovered : current(); }

QString YourRatingModel::accessibleValue() const { return ratingAccessibleValue(current(), UiLanguage::instance()->l10n()); }

QString YourRatingModel::tooltip(int star) const { return ratingStarTooltip(star, current(), UiLanguage::instance()->l10n()); }

void YourRatingModel::hover(int star) {
    if (star == m_hovered)
        return;
    m_hovered = star;
    Q_EMIT changed();
}

// Ignores a star that is no longer the hovered one. If star 4 is entered before star 3 reports its
// exit, the hover stays on 4.
void YourRatingModel::unhover(int star) {
    if (m_hovered == star)
        hover(0);
}

void YourRatingModel::leave() { hover(0); }

void YourRatingModel::tap(int star) {
    // A second tap on the rated star removes the rating.
    set(star == current() ? std::nullopt : std::optional<int>(star));
}

void YourRatingModel::clear() { set(std::nullopt); }

// Returns true even for a handled key that changes nothing, such as forward at 5.
bool YourRatingModel::key(int key, bool rightToLeft) {
    const RatingKeyEffect effect = ratingKeyEffect(current(), key, rightToLeft);
    if (effect.set)
        set(*effect.set);
    return effect.handled;
}

// Does nothing while the bar is unavailable, so a rating is not written under another profile. It
// emits no signal itself; the refresh comes from the access object.
void YourRatingModel::set(std::optional<int> stars) {
    if (!available())
        return;
    const auto imdb = m_imdbId.isEmpty() ? std::nullopt : std::optional<QString>(m_imdbId);
    const auto title = m_originalTitle.isEmpty() ? std::nullopt : std::optional<QString>(m_originalTitle);
    m_access->rate(m_item, stars, imdb, title);
}

}  // namespace vexo
