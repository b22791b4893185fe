// Whether a catalogue item shows as watched: the mark computed from the profile's stored progress,
// and its short label. Both interfaces draw it.
#pragma once

#include "data/catalog/catalog.h"

#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace vexo {

class AdultLock;
class AppLocalizations;
class AppState;
class UserStore;

// What decides whether an adult item may show a watched state.
struct WatchMarkEnv {
    CatalogPtr catalog;             // the active catalogue
    const AdultLock *lock = nullptr;
    bool settingsLoaded = false;
    bool hideAdultWatched = true;   // "hideAdultWatched"

    static WatchMarkEnv of(const AppState &app, const AdultLock &lock);
    // The process-wide app state and lock.
    static WatchMarkEnv current();
};

// The item never shows a watched state: adult, and guarded or hidden by the setting.
bool hiddenFromWatched(const CatalogItem &item, const WatchMarkEnv &env);

struct WatchMark {
    Q_GADGET
    Q_PROPERTY(bool watched MEMBER watched CONSTANT)
    Q_PROPERTY(bool complete MEMBER complete CONSTANT)
    Q_PROPERTY(bool hasCount READ hasCount CONSTANT)
    Q_PROPERTY(int watchedCount READ watchedCount CONSTANT)
    Q_PROPERTY(int totalCount READ totalCount CONSTANT)
    Q_PROPERTY(QString label READ labelText CONSTANT)
public:
    bool watched = false;
    // (watched episodes, total episodes): only for a series that is partly watched.
    std::optional<std::pair<int, int>> count;
    bool complete = false;

    static const WatchMark none;

    static WatchMark of(const UserStore *store, const CatalogItem &item, const WatchMarkEnv &env);
    static WatchMark of(const UserStore *store, const CatalogItem &item);

    // "Watched", "3/10 watched", or none.
    std::optional<QString> label(const AppLocalizations &texts) const;

    bool hasCount() const { return count.has_value(); }
    int watchedCount() const { return count ? count->first : 0; }
    int totalCount() const { return count ? count->second : 0; }
    QString labelText() const;  // in the screens' language; empty for none

    bool operator==(const WatchMark &) const = default;
};

}  // namespace vexo

Q_DECLARE_METATYPE(vexo::WatchMark)
