/*
 * Builds the rows of the home page and the sizes and texts around them, with no state kept between
 * calls. homeDashboard reads the catalog, the user data and the lock through the pointers in
 * HomeInputs and appends rows in a fixed order, so the order of its blocks is the order on screen.
 * The tiles of the Channels row are kept until the category rows are made, which are compared with
 * them. The small helpers at the end turn a width into tile sizes and a section into its label.
 */
#include "ui/home/home_dashboard.h"

#include "features/adult_lock.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"

#include <algorithm>

namespace vexo {

namespace {

// Without a lock nothing counts as guarded, so callers can pass a null lock on.
bool guarded(const AdultLock *lock, const CatalogItem &item) { return lock && lock->guards(item); }

// Returns a copy either way; without a lock it is the whole list.
template <typename T>
std::vector<T> visibleOf(const AdultLock *lock, const std::vector<T> &list) {
    return lock ? lock->visible(list) : list;
}

// The cast drops movies and series, so the result can be shorter than `items` and its indexes need
// not match the tiles of the row.
std::vector<ChannelPtr> channelsOf(const ItemList &items) {
    std::vector<ChannelPtr> out;
    for (const ItemPtr &i : items)
        if (auto c = std::dynamic_pointer_cast<const Channel>(i))
            out.push_back(std::move(c));
    return out;
}

}  // namespace

std::vector<HomeRow> homeDashboard(const HomeInputs &in, const AppLocalizations &l10n) {
    std::vector<HomeRow> rows;
    if (!in.catalog)
        return rows;
    const Catalog &catalog = *in.catalog;

    // 1-4: the recently watched pairs.
    struct Pair {
        ItemPtr item;
        RecentEntry entry;
    };
    // Keeps the order of the user's recent list. Entries whose key the catalog no longer has are
    // skipped here, so the code below can use `item` without a null check.
    std::vector<Pair> kept;
    if (in.user) {
        for (const RecentEntry &e : in.user->recent()) {
            const ItemPtr item = catalog.item(e.key);
            if (!item || guarded(in.lock, *item) || (in.hideAdultWatched && catalog.isAdult(*item)))
                continue;
            kept.push_back({item, e});
        }
    }
    // The chips follow this fixed order, not the order of watching. They are taken from all kept
    // entries, before the cap, so a section has its chip even if its entries lie past the 40th.
    std::vector<Section> present;
    for (const Section s : {Section::live, Section::movies, Section::series})
        if (std::any_of(kept.begin(), kept.end(), [s](const Pair &p) { return p.item->section == s; }))
            present.push_back(s);
    // A stored section counts only if it still has entries. Otherwise the filter stays unset and
    // the row shows everything, rather than coming out empty.
    std::optional<Section> filter;
    if (in.homeRecent)
        if (const auto s = sectionFromKey(*in.homeRecent); s && std::find(present.begin(), present.end(), *s) != present.end())
            filter = s;
    if (in.user && in.recordHistory) {
        HomeRow row;
        row.kind = HomeRow::Kind::recent;
        row.title = tr2(l10n, QStringLiteral("Recently Watched"), QString::fromUtf8("Son İzlenenler"));
        // The cap counts tiles after the filter: with 45 channels followed by 10 movies, the
        // movies filter still finds all 10.
        for (const Pair &p : kept) {
            if (row.items.size() >= size_t(kHomeRecentCap))
                break;
            if (filter && p.item->section != *filter)
                continue;
            row.items.push_back(p.item);
            // One label and one progress value are pushed for each item, empty ones included,
            // because the three lists are read by the same index.
            row.labels.push_back(recentLabel(l10n, p.entry.label).value_or(QString()));
            std::optional<Progress> prog;
            // A movie's progress is stored under its own key, an episode's under "ep:" and the
            // episode id. An entry that is neither gets no progress.
            if (p.item->section == Section::movies)
                prog = in.user->progress(p.item->key);
            else if (p.entry.episode)
                prog = in.user->progress(QStringLiteral("ep:") + *p.entry.episode);
            row.progress.push_back(prog ? std::optional<double>(prog->fraction()) : std::nullopt);
        }
        if (!row.items.empty()) {
            row.actions = {QStringLiteral("edit"), QStringLiteral("clear")};
            // With a single section a chip would change nothing, so chips and selection are both
            // left unset.
            if (present.size() >= 2) {
                row.chips = present;
                row.chipSelected = filter;
            }
            // Has to come before the row is moved into `rows`.
            row.channelList = channelsOf(row.items);
            rows.push_back(std::move(row));
        }
    }

    // 5: favourites, uncapped.
    if (in.user) {
        ItemList favs;
        for (const QString &key : in.user->favorites())
            if (const ItemPtr item = catalog.item(key))
                favs.push_back(item);
        // Only the lock filters favourites; hideAdultWatched has no effect on this row.
        favs = visibleOf(in.lock, favs);
        if (!favs.empty()) {
            HomeRow row;
            row.kind = HomeRow::Kind::favorites;
            row.title = tr2(l10n, QStringLiteral("Favorites"), QStringLiteral("Favoriler"));
            row.items = std::move(favs);
            row.actions = {QStringLiteral("myList")};
            row.channelList = channelsOf(row.items);
            rows.push_back(std::move(row));
        }
    }

    // 6: channels in provider order.
    ItemList channelTiles;
    if (!catalog.channels().empty()) {
        const ItemList &all = catalog.orderedItems(Section::live, SortMode::provider);
        ItemList shown;
        for (const ItemPtr &i : all)
            if (!guarded(in.lock, *i))
                shown.push_back(i);
        // Declared outside the block since the category rows compare themselves with these tiles;
        // it stays empty when there is no Channels row.
        channelTiles.assign(shown.begin(), shown.begin() + std::min<size_t>(shown.size(), kHomeChannelCap));
        if (!channelTiles.empty()) {
            HomeRow row;
            row.kind = HomeRow::Kind::channels;
            row.title = tr2(l10n, QStringLiteral("Channels"), QStringLiteral("Kanallar"));
            row.items = channelTiles;
            row.actions = {QStringLiteral("seeAll")};
            // Taken from `shown`, not from the capped tiles: with 200 visible channels the row has
            // 30 tiles, but the player gets all 200.
            row.channelList = channelsOf(shown);
            row.identity = QStringLiteral("homeChannels");
            rows.push_back(std::move(row));
        }
    }

    // 7: category rows, only for a live-only catalog.
    if (catalog.movies().empty() && catalog.series().empty()) {
        const QSet<QString> adultCats = catalog.adultCategoryIds(Section::live);
        // Counts rows added, not categories looked at, so skipped categories don't use up the
        // limit of 12.
        int collected = 0;
        for (const Category &cat : catalog.liveCategories()) {
            if (collected >= kHomeCategoryRows)
                break;
            // Adult categories are left out whatever the lock says.
            if (adultCats.contains(cat.id))
                continue;
            const ItemList &inCat = catalog.itemsInCategory(Section::live, cat.id);
            ItemList shown;
            for (const ItemPtr &i : inCat)
                if (!guarded(in.lock, *i))
                    shown.push_back(i);
            // These tiles are checked against the start of the Channels row below: if that begins
            // A, B, C, a category showing A, B is dropped, while one showing B, C stays. The size
            // test there keeps std::equal from reading past channelTiles.
            const ItemList tiles(shown.begin(), shown.begin() + std::min<size_t>(shown.size(), kHomeChannelCap));
            if (tiles.empty())
                continue;
            // The row would only repeat the start of the Channels row.
            if (tiles.size() <= channelTiles.size() &&
                std::equal(tiles.begin(), tiles.end(), channelTiles.begin()))
                continue;
            HomeRow row;
            row.kind = HomeRow::Kind::category;
            row.title = cat.name;
            row.items = tiles;
            row.actions = {QStringLiteral("seeAll")};
            row.channelList = channelsOf(shown);
            row.identity = QStringLiteral("homeCategory.") + cat.id;
            row.categoryId = cat.id;
            rows.push_back(std::move(row));
            ++collected;
        }
    }

    // 8-9: top rated and recently added.
    auto ranked = [&](Section section, SortMode mode, HomeRow::Kind kind, const QString &title, bool rated) {
        HomeRow row;
        row.kind = kind;
        row.title = title;
        // The catalog gives the order, this loop only filters and stops at 20. Skipped items don't
        // count towards the cap, and in a rated row an item needs a rating above zero.
        for (const ItemPtr &i : catalog.orderedItems(section, mode)) {
            if (row.items.size() >= size_t(kHomeTopCap))
                break;
            if ((rated && !(i->rating > 0)) || guarded(in.lock, *i))
                continue;
            row.items.push_back(i);
        }
        rows.push_back(std::move(row));
    };
    if (!catalog.movies().empty())
        ranked(Section::movies, SortMode::rating, HomeRow::Kind::topMovies,
               tr2(l10n, QStringLiteral("Top 20 Movies"), QString::fromUtf8("İlk 20 Film")), true);
    if (!catalog.series().empty())
        ranked(Section::series, SortMode::rating, HomeRow::Kind::topSeries,
               tr2(l10n, QStringLiteral("Top 20 Series"), QString::fromUtf8("İlk 20 Dizi")), true);
    if (!catalog.movies().empty())
        ranked(Section::movies, SortMode::recent, HomeRow::Kind::recentMovies,
               tr2(l10n, QStringLiteral("Recently Added Movies"), QStringLiteral("Son Eklenen Filmler")), false);
    if (!catalog.series().empty())
        ranked(Section::series, SortMode::recent, HomeRow::Kind::recentSeries,
               tr2(l10n, QStringLiteral("Recently Added Series"), QStringLiteral("Son Eklenen Diziler")), false);
    return rows;
}

// Takes 64 off the width and fits 5.5 tiles in the rest. A width of 614 gives a tile of 100, a
// strip of 150 and a channel tile of 135. The clamp holds the tile at 84 below a width of 526 and
// at 180 above 1054.
HomeTileMetrics homeTileMetrics(double windowWidth) {
    HomeTileMetrics m;
    m.tile = std::clamp((windowWidth - 64) / 5.5, 84.0, 180.0);
    m.strip = 1.5 * m.tile;
    m.channelTile = 0.9 * m.strip;
    return m;
}

// `x` is a quarter of the width less 8, tested against the larger limit first. A width of 640
// gives 152 and the large icon, 520 gives 122 and the smaller one, 480 gives 112 and no icon.
SectionCardMetrics sectionCardMetrics(double availableWidth) {
    const double x = availableWidth / 4 - 8;
    if (x >= 150)
        return {true, 20, 6, 10, 10};
    if (x >= 120)
        return {true, 18, 4, 8, 8};
    return {false, 0, 0, 0, 10};
}

// Only the English text has a singular; zero takes the plural, as in "0 channels".
QString sectionCardSubtitle(Section section, qint64 count, const AppLocalizations &l10n) {
    const QString n = QString::number(count);
    const bool one = count == 1;
    switch (section) {
    case Section::live:
        return tr2(l10n, one ? QStringLiteral("1 channel") : n + QStringLiteral(" channels"), n + QStringLiteral(" kanal"));
    case Section::movies:
        return tr2(l10n, one ? QStringLiteral("1 movie") : n + QStringLiteral(" movies"), n + QStringLiteral(" film"));
    case Section::series:
        return tr2(l10n, one ? QStringLiteral("1 series") : n + QStringLiteral(" series"), n + QStringLiteral(" dizi"));
    }
    return n;
}

QString recentChipLabel(std::optional<Section> section, const AppLocalizations &l10n) {
    if (!section)
        return tr2(l10n, QStringLiteral("All"), QString::fromUtf8("Tümü"));
    switch (*section) {
    case Section::live:
        return tr2(l10n, QStringLiteral("Live"), QString::fromUtf8("Canlı"));
    case Section::movies:
        return tr2(l10n, QStringLiteral("Movies"), QStringLiteral("Filmler"));
    case Section::series:
        return tr2(l10n, QStringLiteral("Series"), QStringLiteral("Diziler"));
    }
    return {};
}

}  // namespace vexo
