#include "features/media/tv_media_resume.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/json_file.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace vexo {

namespace {

std::string keyText(const QString &key) { return key.toStdString(); }

bool under(const QString &key, const QString &prefix) {
    return key == prefix || key.startsWith(prefix + QLatin1Char('/'));
}

QString trimmedPath(QString id) {
    while (id.size() > 1 && id.endsWith(QLatin1Char('/')))
        id.chop(1);
    return id;
}

}  // namespace

TvMediaResume::TvMediaResume(QObject *parent) : QObject(parent) {}
TvMediaResume::~TvMediaResume() = default;

TvMediaResume *TvMediaResume::homeMediaResume() {
    static TvMediaResume *store = [] {
        auto *s = new TvMediaResume();
        s->bind(appDataPath(QStringLiteral("tv_media_resume.json")));
        return s;
    }();
    return store;
}

QString TvMediaResume::keyFor(const QString &connectionId, const QString &entryId) {
    return connectionId + QChar(u'\0') + entryId;
}

void TvMediaResume::bind(const QString &path) {
    m_file = std::make_unique<JsonFile>(path);
    m_loaded = false;
}

QCoro::Task<> TvMediaResume::load() {
    if (!m_file || m_loaded)
        co_return;
    if (m_loading) {
        // Another caller reads it; wait until it is in.
        QPointer<TvMediaResume> self(this);
        while (self && self->m_loading)
            co_await Clock::delay(10);
        co_return;
    }
    m_loading = true;
    QPointer<TvMediaResume> self(this);
    co_await m_file->load();
    if (!self)
        co_return;  // the store went while its file was read
    m_loading = false;
    m_loaded = true;
    Q_EMIT changed();
}

QCoro::Task<> TvMediaResume::flush() {
    if (m_file)
        co_await m_file->flush();
}

int TvMediaResume::count() const { return m_file ? int(m_file->map().size()) : 0; }

bool TvMediaResume::finished(qint64 positionMs, qint64 durationMs) {
    if (durationMs <= 0)
        return false;
    return positionMs >= durationMs - kEndMs || double(positionMs) >= 0.95 * double(durationMs);
}

std::optional<TvMediaResume::Point> TvMediaResume::point(const QString &key) const {
    if (!m_file)
        return std::nullopt;
    const Json &map = m_file->map();
    const auto it = map.find(keyText(key));
    if (it == map.end() || !it->is_array() || it->size() < 3)
        return std::nullopt;
    const Json &a = *it;
    for (size_t i = 0; i < a.size() && i < 4; ++i)
        if (!a[i].is_number() && !(i == 3 && a[i].is_null()))
            return std::nullopt;
    Point p;
    p.position = a[0].get<qint64>();
    p.duration = a[1].get<qint64>();
    p.savedAt = a[2].get<qint64>();
    if (a.size() > 3 && a[3].is_number())
        p.watchedAt = a[3].get<qint64>();
    return p;
}

void TvMediaResume::put(const QString &key, const Point &p) {
    Json a = Json::array({p.position, p.duration, p.savedAt});
    if (p.watchedAt)
        a.push_back(*p.watchedAt);
    Json &map = m_file->map();
    // Written last, so the map's order is the order of saves: the oldest go first.
    map.erase(keyText(key));
    map[keyText(key)] = std::move(a);
}

void TvMediaResume::trim() {
    Json &map = m_file->map();
    while (int(map.size()) > kMaxKeys)
        map.erase(map.begin());
}

void TvMediaResume::write() {
    trim();
    m_file->save();
    Q_EMIT changed();
}

void TvMediaResume::save(const QString &key, qint64 positionMs, qint64 durationMs) {
    if (!m_file || key.isEmpty() || positionMs <= 0)
        return;
    std::optional<Point> p = point(key);
    if (p && std::abs(p->position - positionMs) < 1000)
        return;
    Point next;
    next.position = positionMs;
    next.duration = std::max<qint64>(0, durationMs);
    next.savedAt = Clock::nowMs();
    next.watchedAt = p ? p->watchedAt : std::nullopt;
    if (finished(positionMs, durationMs))
        next.watchedAt = next.savedAt;
    put(key, next);
    write();
}

std::optional<qint64> TvMediaResume::resumeAt(const QString &key) const {
    const std::optional<Point> p = point(key);
    if (!p || p->position <= kResumableMs || finished(p->position, p->duration))
        return std::nullopt;
    return p->position;
}

std::optional<double> TvMediaResume::progressOf(const QString &key) const {
    const std::optional<Point> p = point(key);
    if (!p || p->duration <= 0 || !resumeAt(key))
        return std::nullopt;
    return std::clamp(double(p->position) / double(p->duration), 0.0, 1.0);
}

bool TvMediaResume::isWatched(const QString &key) const {
    const std::optional<Point> p = point(key);
    if (!p || !p->watchedAt)
        return false;
    // Watched once and started again: a rewatch under way is no watched mark.
    const bool rewatching = p->savedAt > *p->watchedAt && resumeAt(key).has_value();
    return !rewatching;
}

bool TvMediaResume::setWatchedQuiet(const QString &key, bool watched) {
    if (!m_file || key.isEmpty())
        return false;
    if (!watched)
        return m_file->map().erase(keyText(key)) > 0;
    if (isWatched(key))
        return false;
    const std::optional<Point> p = point(key);
    const qint64 now = Clock::nowMs();
    const qint64 length = p && p->duration > 0 ? p->duration : 1;
    put(key, Point{length, length, now, now});
    return true;
}

void TvMediaResume::setWatched(const QString &key, bool watched) {
    if (setWatchedQuiet(key, watched))
        write();
}

void TvMediaResume::setWatchedMany(const QStringList &keys, bool watched) {
    bool changedAny = false;
    for (const QString &k : keys)
        changedAny = setWatchedQuiet(k, watched) || changedAny;
    if (changedAny)
        write();
}

void TvMediaResume::forgetEntry(const QString &connectionId, const QString &entryId) {
    if (!m_file)
        return;
    const QString prefix = keyFor(connectionId, trimmedPath(entryId));
    Json &map = m_file->map();
    std::vector<std::string> gone;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (under(QString::fromStdString(it.key()), prefix))
            gone.push_back(it.key());
    for (const std::string &k : gone)
        map.erase(k);
    if (!gone.empty())
        write();
}

void TvMediaResume::moveEntry(const QString &connectionId, const QString &oldEntryId, const QString &newEntryId) {
    if (!m_file)
        return;
    const QString from = keyFor(connectionId, trimmedPath(oldEntryId));
    const QString to = keyFor(connectionId, trimmedPath(newEntryId));
    if (from == to)
        return;
    Json &map = m_file->map();
    std::vector<std::pair<std::string, Json>> moved;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString k = QString::fromStdString(it.key());
        if (under(k, from))
            moved.emplace_back(it.key(), it.value());
    }
    for (const auto &[k, v] : moved) {
        map.erase(k);
        map[keyText(to + QString::fromStdString(k).mid(from.size()))] = v;
    }
    if (!moved.empty())
        write();
}

void TvMediaResume::forgetConnection(const QString &connectionId) {
    if (!m_file)
        return;
    const std::string prefix = keyText(connectionId + QChar(u'\0'));
    Json &map = m_file->map();
    std::vector<std::string> gone;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.key().compare(0, prefix.size(), prefix) == 0)
            gone.push_back(it.key());
    for (const std::string &k : gone)
        map.erase(k);
    if (!gone.empty())
        write();
}

void TvMediaResume::clear() {
    if (!m_file)
        return;
    Json &map = m_file->map();
    if (map.empty())
        return;
    map = Json::object();
    write();
}

}  // namespace vexo
