/*
 * Builds the snapshot of values that a card shows for one catalogue item, and gives QML the card
 * layout and text rules. CardRules::info unwraps the CardItem held in a QVariant, reads the app's
 * present state into a CardEnv and passes both to itemCardInfo, which fills the fields differently
 * for channels and for other titles. The result holds plain values, so a later change of a
 * favourite or a setting shows only once info is called again. Most other CardRules methods
 * convert between QML types and the shared rule functions.
 */
#include "ui/cards/item_card.h"
#include "ui/ui_types.h"

#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/cards/card_rules.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace vexo {

// The two language functions keep the raw AppState pointer and query it when they are called, so
// the environment must not outlive the app state. Without settings, poster titles count as hidden.
CardEnv CardEnv::current() {
    AppState *app = AppState::instance();
    CardEnv env;
    env.user = app->user();
    env.watch = WatchMarkEnv::current();
    env.showTitles = app->hasSettings() && app->settings().showPosterTitles();
    env.langMatch = [app](const CatalogItem &item) { return app->langMatch(item); };
    env.langFor = [app](const CatalogItem &item) { return app->langFor(item); };
    return env;
}

// A null item returns the default info, whose valid flag stays false; callers test that flag
// rather than the key. The function reads the app only through env, apart from the language
// object.
ItemCardInfo itemCardInfo(const ItemPtr &item, const QString &subtitle, const CardEnv &env, const AppLocalizations &l10n) {
    ItemCardInfo info;
    if (!item)
        return info;
    info.valid = true;
    info.key = item->key;
    // Without a user store no item counts as a favourite.
    info.favourite = env.user && env.user->isFavorite(item->key);
    // Channels return early, so year, watch mark, showTitles and the language fields keep their
    // defaults for them.
    if (const auto *channel = dynamic_cast<const Channel *>(item.get())) {
        info.channel = true;
        info.title = channel->name;
        info.pictureUrl = channel->icon.value_or(QString());
        info.displayName = cardtext::displayName(channel->name);
        info.initials = cardtext::initials(channel->name, l10n);
        info.qualityCount = int(channel->variants.size());
        info.qualityText = cardtext::qualityText(info.qualityCount, l10n);
        info.label = cardtext::channelLabel(*channel, l10n);
        return info;
    }
    info.title = cardtext::posterTitle(*item);
    info.year = cardtext::itemYear(*item).value_or(0);
    // An item that is neither a movie nor a series keeps an empty picture URL.
    if (const auto *movie = dynamic_cast<const Movie *>(item.get()))
        info.pictureUrl = movie->icon.value_or(QString());
    else if (const auto *series = dynamic_cast<const Series *>(item.get()))
        info.pictureUrl = series->cover.value_or(QString());
    info.showTitles = env.showTitles;
    // The mark has to be set before the label, because the label includes the mark's own text.
    info.mark = WatchMark::of(env.user, *item, env.watch);
    info.label = cardtext::posterLabel(*item, subtitle, info.mark.label(l10n).value_or(QString()));
    // An unset function and a missing verdict both leave hasLang false, so the other language
    // fields stay empty.
    if (env.langMatch) {
        if (const auto match = env.langMatch(*item)) {
            const LangBadgeLook look = langBadgeLook(*match, l10n);
            info.hasLang = true;
            info.langFill = look.fill;
            info.langGlyph = look.glyph;
            info.langLabel = look.label;
            info.langTitle = look.title;
            info.langText = explainLang(l10n, env.langFor ? env.langFor(*item) : std::nullopt, *match);
        }
    }
    return info;
}

// Builds the text line by line: the verdict first, then the known language facts, then where they
// come from. A match read from tracks, with audio but no subtitles and nothing else known, gives
// four lines: verdict, audio, "Subtitles: none" and source.
QString explainLang(const AppLocalizations &l10n, const std::optional<LangInfo> &info, LangMatch match) {
    QStringList lines;
    switch (match) {
    case LangMatch::match:
        lines << tr2(l10n, QStringLiteral("Matches your preferences."), QStringLiteral("Tercihlerinize uyuyor."));
        break;
    case LangMatch::unknown:
        lines << tr2(l10n,
                     QStringLiteral("Audio/subtitle info isn't fully known. Once you open the title, the actual audio "
                                    "and subtitle tracks are read and the badge is updated."),
                     QString::fromUtf8("Dil/altyazı bilgisi tam bilinmiyor. İçeriği bir kez açınca gerçek ses ve altyazı "
                                       "izleri okunur ve işaret güncellenir."));
        break;
    case LangMatch::mismatch:
        lines << tr2(l10n, QStringLiteral("Doesn't match your preferences."), QStringLiteral("Tercihlerinize uymuyor."));
        break;
    }
    // Without language facts the verdict stands alone, since a source line would have nothing to
    // refer to.
    if (info && !info->isEmpty()) {
        auto names = [&l10n](const QStringList &codes) {
            QStringList out;
            for (const QString &c : codes)
                out << langName(l10n, c);
            return out.join(QStringLiteral(", "));
        };
        if (info->native)
            lines << tr2(l10n, QStringLiteral("Local / original-language production."),
                         QString::fromUtf8("Yerli / orijinal dilde yapım."));
        if (!info->audio.isEmpty())
            lines << tr2(l10n, QStringLiteral("Audio: "), QStringLiteral("Ses: ")) + names(info->audio);
        if (!info->audioAbsent.isEmpty())
            lines << tr2(l10n, QStringLiteral("Audio not in: "), QString::fromUtf8("Şu dillerde ses yok: ")) +
                         names(info->audioAbsent);
        // An empty subtitle list means "none" only when real tracks were read. For an estimate it
        // merely means unknown, so the line is left out.
        if (!info->subtitles.isEmpty())
            lines << tr2(l10n, QStringLiteral("Subtitles: "), QString::fromUtf8("Altyazı: ")) + names(info->subtitles);
        else if (info->fromTracks)
            lines << tr2(l10n, QStringLiteral("Subtitles: none"), QString::fromUtf8("Altyazı: yok"));
        lines << (info->fromTracks
                      ? tr2(l10n, QStringLiteral("Source: actual tracks read by the player."),
                            QString::fromUtf8("Kaynak: oynatıcıdan okunan gerçek izler."))
                      : tr2(l10n, QStringLiteral("Source: title / category info (estimated)."),
                            QString::fromUtf8("Kaynak: başlık / kategori bilgisi (tahmini).")));
    }
    return lines.join(QLatin1Char('\n'));
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const AppPalette &artworkPalette() {
    static const AppPalette palette = AppPalette::black().copyWith(
        QColor(Qt::white), AppPalette::withAlpha(Qt::white, 0.74), AppPalette::withAlpha(Qt::white, 0.86));
    return palette;
}

// The vexo:: prefix is needed: without it the name would find this method and call itself.
AppPalette CardRules::artworkPalette() const { return vexo::artworkPalette(); }

// The constructor is private, so instances come from here. JavaScript ownership lets the engine
// delete the object.
CardRules *CardRules::create(QQmlEngine *, QJSEngine *) {
    auto *rules = new CardRules;
    QQmlEngine::setObjectOwnership(rules, QQmlEngine::JavaScriptOwnership);
    return rules;
}

// A variant that holds no CardItem gives the same invalid info as a CardItem with a null item.
ItemCardInfo CardRules::info(const QVariant &item, const QString &subtitle) const {
    if (!item.canConvert<CardItem>())
        return {};
    return itemCardInfo(item.value<CardItem>().item, subtitle, CardEnv::current(), UiLanguage::instance()->l10n());
}

QRectF CardRules::logoBox(qreal width, qreal height, bool badge) const {
    return channelLogoBox(QSizeF(width, height), badge);
}

QRectF CardRules::badgeRect(qreal width, qreal height) const { return channelBadgeRect(QSizeF(width, height)); }

qreal CardRules::nameHeight(qreal textScale) const { return channelNameHeight(textScale); }

// Copies the integers into a QVariantList, which QML can read as an array.
QVariantList CardRules::starShapes(qreal rating) const {
    QVariantList out;
    for (const int s : vexo::starShapes(rating))
        out << s;
    return out;
}

QString CardRules::starLabel(qreal rating) const { return starRatingLabel(rating, UiLanguage::instance()->l10n()); }

// Undefined, null and non-numeric values all become "no progress". The null test matters because a
// null variant could otherwise pass as the number 0.
bool CardRules::showsProgress(const QVariant &progress, const WatchMark &mark) const {
    bool ok = false;
    const double p = progress.toDouble(&ok);
    return posterShowsProgress(progress.isValid() && !progress.isNull() && ok ? std::optional<double>(p) : std::nullopt, mark);
}

// The bottom margin is left out of the map because it is unbounded and its 0 would read as a real
// margin.
QVariantMap CardRules::watchBadgeMargins(bool favourite) const {
    const Margins m = vexo::watchBadgeMargins(favourite);
    return {{QStringLiteral("left"), m.left}, {QStringLiteral("top"), m.top}, {QStringLiteral("right"), m.right}};
}

QString CardRules::seekBadge(const QVariant &seconds) const {
    if (!seconds.isValid() || seconds.isNull())
        return {};
    const int s = seconds.toInt();
    if (s == 0)
        return {};
    // The sign is written separately from the absolute value, so a negative step gets the true
    // minus sign U+2212 instead of a hyphen.
    return (s > 0 ? QStringLiteral("+") : QString(QChar(0x2212))) + QString::number(std::abs(s)) + QLatin1Char('s');
}

void registerCardTypes() {
    qRegisterMetaType<CardItem>();
    qRegisterMetaType<ItemCardInfo>();
}

}  // namespace vexo
