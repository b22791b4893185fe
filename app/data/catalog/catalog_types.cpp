/*
 * Converts sections and watched filters between enum values and the text keys or indexes that
 * screens and settings use, and keeps the filter chosen per section key in one map that lasts
 * until the process ends.
 */
#include "data/catalog/catalog_types.h"

namespace vexo {

QString sectionKey(Section section) {
    switch (section) {
    case Section::live:
        return QStringLiteral("live");
    case Section::movies:
        // Singular, unlike the enumerator; sectionFromKey compares with this exact spelling, so
        // the two must change together.
        return QStringLiteral("movie");
    case Section::series:
        return QStringLiteral("series");
    }
    return QString();
}

std::optional<Section> sectionFromKey(const QString &key) {
    if (key == QLatin1String("live"))
        return Section::live;
    if (key == QLatin1String("movie"))
        return Section::movies;
    if (key == QLatin1String("series"))
        return Section::series;
    return std::nullopt;
}

WatchFilter WatchFilter::fromIndex(int index) {
    switch (index) {
    case 1:
        return unwatched;
    case 2:
        return watched;
    // 0 and any index out of range, such as -1 or 3, hide nothing.
    default:
        return all;
    }
}

QHash<QString, WatchFilter> &WatchFilter::session() {
    // UI-thread state: screens write it, screens read it.
    static QHash<QString, WatchFilter> map;
    return map;
}

WatchFilter WatchFilter::of(const QString &sectionKey) {
    return session().value(sectionKey, WatchFilter(all));
}

}  // namespace vexo
