// The pages the shell opens by name, and the registry through which each screen says how its
// page is made. The navigator asks the registry for the page of a route it is told to push.
#pragma once

#include "data/catalog/catalog.h"
#include "data/stores/profile.h"
#include "player/vod_target.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

namespace route {
inline constexpr const char *player = "player";                // channel, channel list; or vod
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
    // The player's on-demand title; none for a live channel.
    std::shared_ptr<const VodTarget> vod = {};
    // What a screen outside these fields is opened with (its own type).
    QVariant payload = {};
};

// A page drawn by a QML file, created in the window's engine with these properties.
struct QmlPage {
    QUrl url;
    QVariantMap properties;
};

class PageRoutes {
public:
    // Makes the page (a QML item or its view-model) for the route, owned by the caller.
    using Factory = std::function<QObject *(const PageRoute &route)>;
    // The properties of a QML page; by default the route itself as "route".
    using Properties = std::function<QVariantMap(const PageRoute &route)>;

    static PageRoutes &instance();

    // Replaces an earlier factory of the name.
    void add(const QString &name, Factory factory);
    // A page of QML: e.g. add(route::accounts, QUrl("qrc:/qt/qml/Vexo/ui/accounts/AccountsPage.qml")).
    void add(const QString &name, QUrl qml, Properties properties = {});
    void remove(const QString &name);
    bool has(const QString &name) const { return m_factories.contains(name) || m_qml.contains(name); }
    // Nullptr while no screen serves the name with a factory.
    QObject *make(const PageRoute &route) const;
    // None while no QML page serves the name.
    std::optional<QmlPage> qmlPage(const PageRoute &route) const;

    // The tab screens of the shell, by tab number; a tab without one shows a placeholder.
    void setTabScreen(int tab, QUrl qml) { m_tabs.insert(tab, std::move(qml)); }
    QUrl tabScreen(int tab) const { return m_tabs.value(tab); }

    // The title of a route's page while no screen serves it.
    static QString placeholderTitle(const QString &name);

private:
    QHash<QString, Factory> m_factories;
    QHash<QString, std::pair<QUrl, Properties>> m_qml;
    QHash<int, QUrl> m_tabs;
};

}  // namespace vexo

Q_DECLARE_METATYPE(vexo::PageRoute)
