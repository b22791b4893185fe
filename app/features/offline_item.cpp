#include "features/offline_item.h"

#include <QRegularExpression>

#include <array>
#include <cmath>

namespace vexo {

namespace {

constexpr std::array<std::pair<OfflineStatus, const char *>, 6> kStatusNames{{
    {OfflineStatus::queued, "queued"},
    {OfflineStatus::running, "running"},
    {OfflineStatus::paused, "paused"},
    {OfflineStatus::uploading, "uploading"},
    {OfflineStatus::done, "done"},
    {OfflineStatus::failed, "failed"},
}};

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

Json textOrNull(const QString &text) { return text.isEmpty() ? Json() : Json(text.toStdString()); }

QString textOf(const Json &v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString(); }

// A whole number from a JSON number, cut toward zero.
qint64 wholeOf(const Json &v) {
    if (v.is_number_integer())
        return v.get<qint64>();
    const double d = v.get<double>();
    if (!std::isfinite(d))
        return 0;
    return qint64(std::trunc(std::clamp(d, -9.0e18, 9.0e18)));
}

bool plainName(const QString &name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

}  // namespace

QString offlineStatusName(OfflineStatus status) {
    for (const auto &[value, name] : kStatusNames)
        if (value == status)
            return QString::fromLatin1(name);
    return {};
}

std::optional<OfflineStatus> offlineStatusFrom(const QString &name) {
    for (const auto &[value, n] : kStatusNames)
        if (name == QLatin1String(n))
            return value;
    return std::nullopt;
}

QString sanitizeSegment(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool bad = u < 0x20 || u == '\\' || u == '/' || u == ':' || u == '*' || u == '?' || u == '"' ||
                         u == '<' || u == '>' || u == '|';
        out += bad ? QChar(u' ') : c;
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    out.replace(blanks, QStringLiteral(" "));
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("video") : out;
}

QString OfflineItem::safeExtension(const QString &ext) {
    if (ext.isEmpty() || ext.size() > 8)
        return QStringLiteral("mp4");
    for (const QChar c : ext) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
            return QStringLiteral("mp4");
    }
    return ext;
}

Json OfflineItem::episodeJson(const QString &id, int season, int number, const QString &title, const QString &ext) {
    Json ep = Json::object();
    ep["id"] = id.toStdString();
    ep["season"] = season;
    ep["number"] = number;
    ep["title"] = title.toStdString();
    ep["ext"] = ext.toStdString();
    return ep;
}

QString OfflineItem::sourceId() const {
    if (isEpisode()) {
        const auto it = episode.find("id");
        if (it == episode.end())
            return {};
        if (it->is_string())
            return QString::fromStdString(it->get<std::string>());
        if (it->is_number_integer())
            return QString::number(it->get<qint64>());
        if (it->is_number())
            return QString::fromStdString(it->dump());
        return {};
    }
    const qsizetype colon = itemKey.indexOf(QLatin1Char(':'));
    return colon < 0 ? itemKey : itemKey.mid(colon + 1);
}

QString OfflineItem::remoteFileName() const {
    QString name = title;
    if (isEpisode()) {
        auto number = [this](const char *k) {
            const auto it = episode.find(k);
            return it != episode.end() && it->is_number() ? QString::number(wholeOf(*it)) : QStringLiteral("0");
        };
        name += QStringLiteral(" S") + number("season") + QStringLiteral("E") + number("number");
    }
    return sanitizeSegment(name) + QLatin1Char('.') + safeExtension(containerExtension);
}

std::optional<qint64> OfflineItem::expiresAtMs(int ttlDays) const {
    if (!finishedAtMs || destId)
        return std::nullopt;
    return *finishedAtMs + qint64(std::max(ttlDays, keepDays > 0 ? keepDays : 7)) * kDayMs;
}

bool OfflineItem::expired(int ttlDays, qint64 nowMs) const {
    const std::optional<qint64> end = expiresAtMs(ttlDays);
    return end && nowMs > *end;
}

std::optional<QString> OfflineItem::pathIn(const QString &defaultDir) const {
    const QString folder = root.isEmpty() ? defaultDir : root;
    // A provider value or an edited queue file never points a download, a delete or an upload
    // outside its folder.
    if (folder.isEmpty() || !plainName(file))
        return std::nullopt;
    return folder + QLatin1Char('/') + file;
}

Json OfflineItem::toJson() const {
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["profile"] = profileId.toStdString();
    j["key"] = key.toStdString();
    j["item"] = itemKey.toStdString();
    j["title"] = title.toStdString();
    j["sub"] = textOrNull(subLine);
    j["img"] = textOrNull(picture);
    j["file"] = file.toStdString();
    j["ext"] = containerExtension.toStdString();
    j["ord"] = order;
    j["ep"] = episode.is_object() ? episode : Json();
    j["st"] = offlineStatusName(status).toStdString();
    j["p"] = double(progress);
    j["b"] = bytes;
    j["done"] = finishedAtMs ? Json(*finishedAtMs) : Json();
    if (destId)
        j["dst"] = destId->toStdString();
    if (!destFolder.isEmpty())
        j["dstF"] = destFolder.toStdString();
    if (!destName.isEmpty())
        j["dstN"] = destName.toStdString();
    if (src)
        j["src"] = src->toStdString();
    if (uploadProgress > 0)
        j["up"] = double(uploadProgress);
    if (!uploadError.isEmpty())
        j["upE"] = uploadError.toStdString();
    if (keepDays > 0)
        j["kd"] = keepDays;
    if (!root.isEmpty())
        j["rt"] = root.toStdString();
    if (!rootDisk.isEmpty())
        j["rtD"] = rootDisk.toStdString();
    if (!rootName.isEmpty())
        j["rtN"] = rootName.toStdString();
    if (adult)
        j["ad"] = true;
    return j;
}

std::optional<OfflineItem> OfflineItem::fromJson(const Json &v) {
    if (!v.is_object())
        return std::nullopt;
    auto has = [&v](const char *k) {
        const auto it = v.find(k);
        return it != v.end() && !it->is_null();
    };
    for (const char *k : {"id", "profile", "key", "item", "title", "file"})
        if (!v.contains(k) || !v[k].is_string())
            return std::nullopt;
    for (const char *k : {"sub", "img", "ext", "dst", "dstF", "dstN", "src", "rt", "rtD", "rtN"})
        if (has(k) && !v[k].is_string())
            return std::nullopt;
    for (const char *k : {"ord", "p", "b", "done", "up", "kd"})
        if (has(k) && !v[k].is_number())
            return std::nullopt;
    if (has("ep") && !v["ep"].is_object())
        return std::nullopt;
    OfflineItem o;
    o.id = textOf(v["id"]);
    o.profileId = textOf(v["profile"]);
    o.key = textOf(v["key"]);
    o.itemKey = textOf(v["item"]);
    o.title = textOf(v["title"]);
    o.subLine = has("sub") ? textOf(v["sub"]) : QString();
    o.picture = has("img") ? textOf(v["img"]) : QString();
    o.file = textOf(v["file"]);
    o.containerExtension = has("ext") ? textOf(v["ext"]) : QStringLiteral("mp4");
    o.episode = has("ep") ? v["ep"] : Json();
    o.order = has("ord") ? wholeOf(v["ord"]) : 0;
    o.status = OfflineStatus::failed;
    if (has("st") && v["st"].is_string())
        o.status = offlineStatusFrom(textOf(v["st"])).value_or(OfflineStatus::failed);
    o.progress = has("p") ? v["p"].get<double>() : 0;
    o.bytes = has("b") ? wholeOf(v["b"]) : 0;
    if (has("done"))
        o.finishedAtMs = wholeOf(v["done"]);
    if (has("dst"))
        o.destId = textOf(v["dst"]);
    o.destFolder = has("dstF") ? textOf(v["dstF"]) : QString();
    o.destName = has("dstN") ? textOf(v["dstN"]) : QString();
    if (has("src"))
        o.src = textOf(v["src"]);
    o.uploadProgress = has("up") ? v["up"].get<double>() : 0;
    // Only a name for the failure: a record is not dropped over it.
    if (has("upE") && v["upE"].is_string())
        o.uploadError = textOf(v["upE"]);
    o.keepDays = has("kd") ? int(std::clamp<qint64>(wholeOf(v["kd"]), 0, 1'000'000)) : 0;
    o.root = has("rt") ? textOf(v["rt"]) : QString();
    o.rootDisk = has("rtD") ? textOf(v["rtD"]) : QString();
    o.rootName = has("rtN") ? textOf(v["rtN"]) : QString();
    if (const auto ad = v.find("ad"); ad != v.end() && ad->is_boolean())
        o.adult = ad->get<bool>();
    return o;
}

}  // namespace vexo
