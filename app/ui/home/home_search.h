// What Home shows around its top bar: the catalog search with its result rows, the account line
// under the logo and the entries of the more menu.
#pragma once

#include "data/account_info.h"
#include "data/catalog/catalog.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vexo {

class AdultLock;
class AppLocalizations;

// The query of a search text: trimmed and folded (lower case, accents and Turkish letters to ASCII).
QString homeQuery(const QString &text);

struct HomeSearchRow {
    Section section = Section::live;
    int total = 0;   // every match, not capped
    ItemList items;  // the first matches in the section's order
    QString title;   // "Movies (57)"
};

struct HomeSearchResults {
    ItemList favorites;                // all favourite matches the lock lets through
    std::vector<HomeSearchRow> rows;   // live, movies, series; sections without a match left out
    bool anything = false;             // false: "No results found"
};

inline constexpr int kHomeSearchRowCap = 40;

// Favourites first (in their stored order), then one row per section in the catalog's order:
// provider order for live channels, rating order for movies and series.
// `guarding`: the adult lock guards, so the catalog's adult items are left out. A plain function
// of its inputs, so it runs on a worker thread.
HomeSearchResults searchHome(const Catalog &catalog, const QString &query, const QStringList &favoriteKeys,
                             bool guarding, const AppLocalizations &l10n);
// The same with the lock's current state.
HomeSearchResults searchHome(const Catalog &catalog, const QString &query, const QStringList &favoriteKeys,
                             const AdultLock *lock, const AppLocalizations &l10n);

// The line under the logo and its colour.
struct AccountLine {
    enum class Tone { muted, warning, error };
    QString text;
    Tone tone = Tone::muted;
    bool operator==(const AccountLine &) const = default;
};

AccountLine accountLine(const std::optional<QString> &profileName, const std::optional<AccountInfo> &info, bool m3u,
                        const QDateTime &now, const AppLocalizations &l10n);

struct MoreMenuEntry {
    QString label;
    QString value;  // "refresh", "accounts"
    QString icon;   // a glyph name of the views
};

std::vector<MoreMenuEntry> moreMenuEntries(bool profileActive, const AppLocalizations &l10n);

}  // namespace vexo
