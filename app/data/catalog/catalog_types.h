// Small catalog vocabulary that stores and screens use without the catalog itself.
#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace vexo {

class UserStore;

// The order is the index; stored indexes rely on it.
enum class Section { live, movies, series };
enum class SortMode { provider, az, za, recent, rating };

inline constexpr int kSectionCount = 3;
inline constexpr int kSortModeCount = 5;

// "live", "movie", "series": the text form screens and settings write.
QString sectionKey(Section section);
std::optional<Section> sectionFromKey(const QString &key);

// The watched filter of a catalogue section (index order: all, unwatched, watched).
class WatchFilter {
public:
    enum Value : int { all, unwatched, watched };

    constexpr WatchFilter(Value v = all) : m_value(v) {}
    constexpr operator Value() const { return m_value; }
    constexpr int index() const { return int(m_value); }
    static WatchFilter fromIndex(int index);

    // Whether an item passes the filter; without a user store nothing counts as watched.
    // Defined next to the user store.
    bool keeps(const UserStore *store, const QString &itemKey) const;

    // The filter chosen per section key since the app started; never saved.
    static QHash<QString, WatchFilter> &session();
    // The filter chosen for a section key, all when none was chosen.
    static WatchFilter of(const QString &sectionKey);

private:
    Value m_value;
};

}  // namespace vexo
