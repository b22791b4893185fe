/*
 * Works out the texts and lists around Home's top bar from its arguments alone, keeping nothing
 * between calls. A search takes two steps: homeQuery folds the typed text, then searchHome
 * compares that folded query with the items' search names, so raw text must not be passed to it.
 * The account line and the menu entries are built apart from the search and share only the
 * language texts with it.
 */
#include "ui/home/home_search.h"

#include "core/text_helpers.h"
#include "data/catalog/catalog_search.h"
#include "features/adult_lock.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"

namespace vexo {

QString homeQuery(const QString &text) { return normalizeForSearch(text.trimmed()); }

namespace {

bool matches(const CatalogItem &item, const QString &query) { return itemSearchName(item).contains(query); }

}  // namespace

HomeSearchResults searchHome(const Catalog &catalog, const QString &query, const QStringList &favoriteKeys,
                             bool guarding, const AppLocalizations &l10n) {
    HomeSearchResults out;
    // Every name contains the empty string, so without this exit a blank field would match all
    // favourites.
    if (query.isEmpty())
        return out;
    // AdultLock::visible and AdultLock::guards on the catalog the lock reads.
    const auto shown = [&](const CatalogItem &item) { return !guarding || !catalog.isAdult(item); };
    for (const QString &key : favoriteKeys) {
        const ItemPtr item = catalog.item(key);
        // A stored key without an item in this catalog is skipped.
        if (item && matches(*item, query) && shown(*item))
            out.favorites.push_back(item);
    }
    for (SectionMatches &found : searchCatalogSections(catalog, query, guarding, kHomeSearchRowCap)) {
        HomeSearchRow row;
        row.section = found.section;
        // The total can exceed the items held: 57 matches put 57 in the title but at most 40 items
        // in the row.
        row.total = found.total;
        row.items = std::move(found.items);
        row.title = SectionL10n::label(row.section, l10n) + QStringLiteral(" (") + QString::number(row.total) + QLatin1Char(')');
        out.rows.push_back(std::move(row));
    }
    // Favourites already let through, or any item the lock shows.
    out.anything = !out.favorites.empty() || !out.rows.empty();
    return out;
}

HomeSearchResults searchHome(const Catalog &catalog, const QString &query, const QStringList &favoriteKeys,
                             const AdultLock *lock, const AppLocalizations &l10n) {
    // No lock counts as not guarding; the state is read once, before the search starts.
    return searchHome(catalog, query, favoriteKeys, lock && lock->guarding(), l10n);
}

AccountLine accountLine(const std::optional<QString> &profileName, const std::optional<AccountInfo> &info, bool m3u,
                        const QDateTime &now, const AppLocalizations &l10n) {
    if (!profileName)
        return {tr2(l10n, QStringLiteral("No IPTV account"), QStringLiteral("IPTV hesabı yok")), AccountLine::Tone::muted};
    // Collected first and joined at the end, so a missing part leaves no stray separator: an
    // unnamed profile's line starts at the expiry text.
    QStringList parts;
    if (!profileName->isEmpty())
        parts << *profileName;
    AccountLine::Tone tone = AccountLine::Tone::muted;
    if (info && info->expiry) {
        // Whole days, truncated toward zero: ten hours left is 0 days.
        const qint64 days = now.msecsTo(*info->expiry) / 86'400'000;
        QString left;
        if (days < 0)
            left = tr2(l10n, QStringLiteral("expired"), QString::fromUtf8("süresi doldu"));
        else if (isTurkish(l10n))
            left = QString::number(days) + QString::fromUtf8(" gün");
        else
            left = days == 1 ? QStringLiteral("1 day") : QString::number(days) + QStringLiteral(" days");
        const QString date = formatDate(l10n, *info->expiry);
        parts << tr2(l10n, QStringLiteral("Expires: "), QString::fromUtf8("Bitiş: ")) + date + QStringLiteral(" (") + left +
                     QLatin1Char(')');
        // Six whole days left give a warning, seven stay muted.
        if (days < 0)
            tone = AccountLine::Tone::error;
        else if (days < 7)
            tone = AccountLine::Tone::warning;
    } else if (info && !m3u) {
        // Reached when the account info has no expiry date. For m3u, or with no info at all, the
        // line says nothing about expiry.
        parts << tr2(l10n, QStringLiteral("No expiry"), QString::fromUtf8("Süresiz"));
    }
    return {parts.join(QString::fromUtf8(" • ")), tone};
}

std::vector<MoreMenuEntry> moreMenuEntries(bool profileActive, const AppLocalizations &l10n) {
    std::vector<MoreMenuEntry> out;
    // Only the refresh entry depends on an active profile, so the menu is never empty.
    if (profileActive)
        out.push_back({tr2(l10n, QStringLiteral("Refresh list"), QStringLiteral("Listeyi yenile")), QStringLiteral("refresh"),
                        QStringLiteral("refresh")});
    out.push_back({tr2(l10n, QStringLiteral("IPTV Accounts"), QString::fromUtf8("IPTV Hesapları")), QStringLiteral("accounts"),
                    QStringLiteral("manage_accounts")});
    return out;
}

}  // namespace vexo
