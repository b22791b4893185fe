// The in-memory catalog of one profile: live channels with quality variants, movies, series,
// their categories and precomputed orders. Built whole off the UI thread and never changed
// afterwards; share it as CatalogPtr (std::shared_ptr<const Catalog>).
#pragma once

#include "data/catalog/catalog_types.h"
#include "data/catalog/lang_hints.h"
#include "data/catalog/picture_address.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vexo {

// Common read-only members of Channel, Movie and Series.
struct CatalogItem {
    virtual ~CatalogItem() = default;

    QString key;  // "live:<group key>", "movie:<id>", "series:<id>"
    Section section = Section::live;
    QString name;
    QStringList catIds;
    qint64 added = 0;
    double rating = 0;  // 0..10; always 0 for channels
    LangHint langInfo;  // shared by the items with the same hint

protected:
    CatalogItem() = default;
};

struct LiveVariant {
    qint64 streamId = 0;
    QString name;   // the provider's stream name, trimmed
    QString label;  // "FHD", "Standart", "RAW", "SD", with modifiers or a counter
    qint64 rank = 0;
    std::optional<QString> epgChannelId;
};

struct Channel : CatalogItem {
    Channel() { section = Section::live; }
    QString groupKey;
    QString searchName;
    PictureAddress icon;
    std::vector<LiveVariant> variants;  // by rank, lowest first; never empty
    qint64 number = 0;
};

struct Movie : CatalogItem {
    Movie() { section = Section::movies; }
    qint64 streamId = 0;
    QString title;
    std::optional<int> year;
    QString searchName;
    PictureAddress icon;
    QString containerExtension;
};

struct Series : CatalogItem {
    Series() { section = Section::series; }
    qint64 seriesId = 0;
    QString title;
    std::optional<int> year;
    QString searchName;
    PictureAddress cover;
    std::optional<QString> plot;
    std::optional<QString> genre;
    std::optional<QString> cast;
};

// One episode of a series, built by the series pages from the provider's series information.
struct Episode {
    QString id;
    int season = 0;
    int episodeNum = 0;
    QString title;
    QString containerExtension;
    std::optional<QString> image;
    std::optional<QString> plot;
    int durationSecs = 0;
};

struct Category {
    QString id;
    QString name;        // trimmed
    QString searchName;  // normalizeForSearch of the untrimmed name
    int count = 0;
};

using ItemPtr = std::shared_ptr<const CatalogItem>;
using ChannelPtr = std::shared_ptr<const Channel>;
using MoviePtr = std::shared_ptr<const Movie>;
using SeriesPtr = std::shared_ptr<const Series>;
using ItemList = std::vector<ItemPtr>;
using CategoryIndex = QHash<QString, ItemList>;

class Catalog;
using CatalogPtr = std::shared_ptr<const Catalog>;

// The search form of the item's name (each kind keeps its own).
const QString &itemSearchName(const CatalogItem &item);
// Natural order of names, then the keys by code unit.
bool compareByName(const CatalogItem &a, const CatalogItem &b);
int compareByNameThreeWay(const CatalogItem &a, const CatalogItem &b);
// Season, episode number, then titles and ids in natural order.
bool compareEpisodes(const Episode &a, const Episode &b);

class Catalog {
public:
    // Everything a catalog is made of; the builder and the adult view fill one and construct.
    struct Parts {
        QList<Category> liveCategories, movieCategories, seriesCategories;
        std::vector<ChannelPtr> channels;
        std::vector<MoviePtr> movies;
        std::vector<SeriesPtr> series;
        CategoryIndex liveByCategory, moviesByCategory, seriesByCategory;
        QHash<QString, ItemPtr> byKey;
        QHash<qint64, ChannelPtr> channelByStreamId;
        QDateTime loadedAt;
        // orders[section][mode]; an empty slot falls back to the provider order, which the
        // constructor fills from the item lists when it is missing.
        std::array<std::array<std::optional<ItemList>, kSortModeCount>, kSectionCount> orders;
        QSet<QString> hiddenKeys;
        QSet<QString> hiddenChannelNames;
        std::optional<std::array<QSet<QString>, kSectionCount>> adultIds;
    };

    explicit Catalog(Parts parts);
    Catalog(const Catalog &) = delete;
    Catalog &operator=(const Catalog &) = delete;

    static CatalogPtr empty();

    bool isEmpty() const { return m.channels.empty() && m.movies.empty() && m.series.empty(); }

    const QList<Category> &liveCategories() const { return m.liveCategories; }
    const QList<Category> &movieCategories() const { return m.movieCategories; }
    const QList<Category> &seriesCategories() const { return m.seriesCategories; }
    const QList<Category> &categories(Section section) const;

    const std::vector<ChannelPtr> &channels() const { return m.channels; }
    const std::vector<MoviePtr> &movies() const { return m.movies; }
    const std::vector<SeriesPtr> &series() const { return m.series; }

    const CategoryIndex &liveByCategory() const { return m.liveByCategory; }
    const CategoryIndex &moviesByCategory() const { return m.moviesByCategory; }
    const CategoryIndex &seriesByCategory() const { return m.seriesByCategory; }
    const CategoryIndex &byCategory(Section section) const;

    const QHash<QString, ItemPtr> &byKey() const { return m.byKey; }
    ItemPtr item(const QString &key) const { return m.byKey.value(key); }
    const QHash<qint64, ChannelPtr> &channelByStreamId() const { return m.channelByStreamId; }
    const QDateTime &loadedAt() const { return m.loadedAt; }
    const QSet<QString> &hiddenKeys() const { return m.hiddenKeys; }
    const QSet<QString> &hiddenChannelNames() const { return m.hiddenChannelNames; }

    // The section's items in provider order.
    const ItemList &sectionItems(Section section) const;
    // The precomputed order; the provider order when none is stored.
    const ItemList &orderedItems(Section section, SortMode mode) const;
    // The section's items listed under a category id; empty when the id has no entry.
    const ItemList &itemsInCategory(Section section, const QString &categoryId) const;

    // Adult lookups.
    QSet<QString> adultCategoryIds(Section section) const;
    bool isAdult(const CatalogItem &item) const;
    bool isAdultKey(const QString &key) const;
    bool isAdultChannelName(const QString &name) const;
    bool isAdultChannelFolder(const QString &folderName) const;

    // Read access for the adult view, which derives a catalog sharing these parts.
    const Parts &parts() const { return m; }

private:
    const QSet<QString> &adultChannelNames() const;
    const QSet<QString> &adultChannelFolders() const;

    Parts m;
    // Filled on first demand; guarded so that readers on any thread see whole sets.
    mutable std::recursive_mutex m_lazyMutex;
    mutable std::array<std::optional<QSet<QString>>, kSectionCount> m_adultIds;
    mutable std::optional<QSet<QString>> m_adultChannelNames;
    mutable std::optional<QSet<QString>> m_adultChannelFolders;
};

}  // namespace vexo
