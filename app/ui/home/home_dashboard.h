// Home's dashboard: the rows built from the catalog, the user data and the settings on every
// build, the tile sizes for a window width, and the section cards.
#pragma once

#include "data/catalog/catalog.h"
#include "data/stores/user_store.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vexo {

class AdultLock;
class AppLocalizations;

inline constexpr int kHomeRecentCap = 40;
inline constexpr int kHomeChannelCap = 30;
inline constexpr int kHomeCategoryRows = 12;
inline constexpr int kHomeTopCap = 20;

struct HomeRow {
    enum class Kind { recent, favorites, channels, category, topMovies, topSeries, recentMovies, recentSeries };
    Kind kind = Kind::recent;
    QString title;
    ItemList items;
    // Parallel to items (recent row only).
    std::vector<QString> labels;
    std::vector<std::optional<double>> progress;
    // Header buttons: "edit", "clear", "myList", "seeAll".
    QStringList actions;
    // The recent row's chips (present sections) and the selected one (none: "All").
    std::vector<Section> chips;
    std::optional<Section> chipSelected;
    // What the player gets when a channel tile of the row is opened.
    std::vector<ChannelPtr> channelList;
    QString identity;  // "homeChannels", "homeCategory.<id>"
    QString categoryId;
};

struct HomeInputs {
    const Catalog *catalog = nullptr;
    const UserStore *user = nullptr;  // none: no recent and no favourites row
    const AdultLock *lock = nullptr;
    bool recordHistory = true;
    bool hideAdultWatched = true;
    std::optional<QString> homeRecent;  // "live", "movie", "series"
};

std::vector<HomeRow> homeDashboard(const HomeInputs &in, const AppLocalizations &l10n);

struct HomeTileMetrics {
    double tile = 0;         // poster width
    double strip = 0;        // strip height
    double channelTile = 0;  // channel tile width
};
// From the whole window's logical width (not what the side rail leaves).
HomeTileMetrics homeTileMetrics(double windowWidth);

struct SectionCardMetrics {
    bool icon = true;
    double iconSize = 0, iconMargin = 0, gap = 0, sideMargin = 0;
    bool operator==(const SectionCardMetrics &) const = default;
};
// From the width the four cards share.
SectionCardMetrics sectionCardMetrics(double availableWidth);

// "1 channel" / "12 channels" / "12 kanal", and the same for movies and series.
QString sectionCardSubtitle(Section section, qint64 count, const AppLocalizations &l10n);

// A label of the recent chips: "Live", "Movies", "Series"; none: "All".
QString recentChipLabel(std::optional<Section> section, const AppLocalizations &l10n);

}  // namespace vexo
