// The pages the shell opens by name, and the registry through which each screen says how its
// page is made. The navigator asks the registry for the page of a route it is told to push.
#pragma once

#include "data/catalog/catalog.h"
#include "data/stores/profile.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vexo {

namespace route {
inline constexpr const char *player = "player";                // channel, channel list
inline constexpr const char *movie = "movie";                  // movie, neighbour list
inline constexpr const char *series = "series";                // series
inline constexpr const char *accounts = "accounts";
inline constexpr const char *profileEdit = "profileEdit";      // profile or none; returns a Profile
inline constexpr const char *homeMedia = "homeMedia";
inline constexpr const char *settings = "settings";
inline constexpr const char *downloads = "downloads";
inline constexpr const char *history = "history";              // flag: opened on the Watched list
inline constexpr const char *follows = "follows";
}  // namespace route

// One pushed page: its name and what it is opened with.
struct PageRoute {
    QString name;
    ItemPtr item;
    ItemList list;
    std::optional<Profile> profile;
    bool flag = false;
};

class PageRoutes {
public:
    // Makes the page (a QML item or its view-model) for the route, owned by the caller.
    using Factory = std::function<QObject *(const PageRoute &route)>;

    static PageRoutes &instance();

    // Replaces an earlier factory of the name.
    void add(const QString &name, Factory factory) { m_factories.insert(name, std::move(factory)); }
    void remove(const QString &name) { m_factories.remove(name); }
    bool has(const QString &name) const { return m_factories.contains(name); }
    // Nullptr while no screen serves the name.
    QObject *make(const PageRoute &route) const;

private:
    QHash<QString, Factory> m_factories;
};

}  // namespace vexo
