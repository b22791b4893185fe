/*
 * Maps route names to pages, built either by a C++ factory or from a QML file with its initial
 * properties. Registration fills one of two tables, and the lookups, make() and qmlPage(), each
 * read their own. Both tell the caller by an empty result when the name is not theirs. A separate
 * fixed table supplies titles for placeholders.
 */
#include "ui/shell/page_routes.h"

#include "core/log.h"
#include "l10n/ui_language.h"

namespace vexo {

PageRoutes &PageRoutes::instance() {
    // Built on the first call, so pages can be registered from any point of the start-up without
    // depending on the order of static objects.
    static PageRoutes routes;
    return routes;
}

void PageRoutes::add(const QString &name, Factory factory) {
    // Taking the name out of the other table keeps it in at most one, so the last registration
    // wins.
    m_qml.remove(name);
    m_factories.insert(name, std::move(factory));
}

void PageRoutes::add(const QString &name, QUrl qml, Properties properties) {
    m_factories.remove(name);
    m_qml.insert(name, {std::move(qml), std::move(properties)});
}

void PageRoutes::remove(const QString &name) {
    m_factories.remove(name);
    m_qml.remove(name);
}

QObject *PageRoutes::make(const PageRoute &route) const {
    const auto it = m_factories.find(route.name);
    if (it == m_factories.end() || !*it) {
        // A name known as a QML page is no error here, just not one for a factory, so it gives
        // null without a log line.
        if (!m_qml.contains(route.name))
            logLine(QStringLiteral("nav"), QStringLiteral("no page for route ") + route.name);
        return nullptr;
    }
    return (*it)(route);
}

std::optional<QmlPage> PageRoutes::qmlPage(const PageRoute &route) const {
    const auto it = m_qml.find(route.name);
    if (it == m_qml.end())
        return std::nullopt;
    QmlPage page{it->first, {}};
    // A page registered without a properties function gets the whole route as its "route" property
    // instead.
    page.properties = it->second ? it->second(route)
                                 : QVariantMap{{QStringLiteral("route"), QVariant::fromValue(route)}};
    return page;
}

QString PageRoutes::placeholderTitle(const QString &name) {
    struct Title {
        const char *name;
        const char *en;
        const char *tr;
    };
    static const Title titles[] = {
        {route::player, "Player", "Oynatıcı"},
        {route::movie, "Movie", "Film"},
        {route::series, "Series", "Dizi"},
        {route::accounts, "IPTV Accounts", "IPTV Hesapları"},
        {route::profileEdit, "IPTV Account", "IPTV Hesabı"},
        {route::homeMedia, "Home Media", "Ev Ağı"},
        {route::settings, "Settings", "Ayarlar"},
        {route::downloads, "Downloads", "İndirilenler"},
        {route::history, "Watched", "İzlenenler"},
        {route::follows, "Following", "Takip Edilenler"},
        {"devices", "Devices", "Cihazlar"},
        {"sendToTv", "Send to a TV or another device", "TV'ye / başka cihaza aktar"},
        {"receiveFromPhone", "Get from another device", "Başka bir cihazdan al"},
        {"subtitleServices", "Subtitle services", "Altyazı servisleri"},
        {"networkPlayer", "Player", "Oynatıcı"},
    };
    // Titles are UTF-8 because the Turkish ones go beyond Latin-1. For example "devices" passes
    // "Devices" and "Cihazlar" to tr2; a name not in the table comes back unchanged.
    for (const Title &t : titles)
        if (name == QLatin1String(t.name))
            return tr2(QString::fromUtf8(t.en), QString::fromUtf8(t.tr));
    return name;
}

}  // namespace vexo
