#include "features/movie_info.h"

#include "l10n/l10n_format.h"

#include <QVariant>

namespace vexo {

QString infoValueText(const Json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).trimmed();
    if (value.is_number() || value.is_boolean())
        return QString::fromStdString(value.dump()).trimmed();
    return {};
}

std::optional<QString> infoText(const Json *info, std::initializer_list<const char *> keys) {
    if (!info || !info->is_object())
        return std::nullopt;
    for (const char *key : keys) {
        const auto it = info->find(key);
        if (it == info->end())
            continue;
        const QString text = infoValueText(*it);
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

std::optional<QString> movieInfoPlot(const Json *info) { return infoText(info, {"plot", "description"}); }
std::optional<QString> movieInfoReleased(const Json *info) { return infoText(info, {"releasedate", "release_date"}); }
std::optional<QString> movieInfoCast(const Json *info) { return infoText(info, {"cast", "actors"}); }

std::optional<std::chrono::seconds> movieInfoRuntime(const Json *info) {
    QVariant seconds;
    if (auto d = infoText(info, "duration_secs"))
        seconds = *d;
    return parseRuntime(seconds, infoText(info, "duration").value_or(QString()));
}

double movieInfoRating(const Json *info, double catalogRating) {
    if (auto r = infoText(info, "rating")) {
        bool ok = false;
        const double v = r->toDouble(&ok);
        if (ok)
            return v;
    }
    return catalogRating;
}

}  // namespace vexo
