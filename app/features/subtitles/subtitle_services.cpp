/*
 * Ties the accounts and the two providers together: it searches both services side by side, merges
 * and ranks what they find, and downloads a result from the service it came from. The automatic
 * path tries the disk cache first, then searches and downloads the best fitting results until one
 * succeeds, and stores that one. Coroutines may outlive the object, so they hold a weak_ptr to
 * m_life and test it after an await before touching members again.
 */
#include "features/subtitles/subtitle_services.h"

#include "core/app_paths.h"
#include "features/subtitles/opensubtitles_config.h"
#include "player/subtitle_session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vexo {

using nlohmann::ordered_json;

// Both providers receive a plain pointer to the accounts, so m_accounts must be declared before
// them: members are initialised in the order of declaration, not the order written here.
SubtitleServices::SubtitleServices(Setup setup, QObject *parent)
    : QObject(parent),
      m_accounts(std::make_unique<SubtitleAccounts>(std::move(setup.store), std::move(setup.defaultOpenSubtitlesKey))),
      m_openSubtitles(std::make_unique<OpenSubtitlesProvider>(m_accounts.get(), setup.openSubtitles)),
      m_subsource(std::make_unique<SubSourceProvider>(m_accounts.get(), setup.subsource))
{
}

SubtitleServices::~SubtitleServices()
{
    // Expires the weak_ptr held by suspended coroutines before anything they use goes away. The
    // providers follow, while the accounts they point to still exist.
    m_life.reset();
    m_subsource.reset();
    m_openSubtitles.reset();
}

namespace {
QPointer<SubtitleServices> g_override;
}

SubtitleServices *SubtitleServices::instance()
{
    // The override empties itself when its object is destroyed, and callers then get the shared
    // instance again.
    if (g_override)
        return g_override;
    static SubtitleServices *services = [] {
        auto *s = new SubtitleServices(Setup{SecureStore(), openSubtitlesDefaultKey(), {}, {}});
        s->setCacheDir(appDataPath(QStringLiteral("online_subtitles")));
        return s;
    }();
    return services;
}

void SubtitleServices::setInstance(SubtitleServices *services) { g_override = services; }

bool SubtitleServices::canSearch(SubtitleSource source) const
{
    switch (source) {
    // Looks only at what is in memory: until the accounts are loaded, just the build's own key can
    // count.
    case SubtitleSource::openSubtitles: return !m_accounts->effectiveOpenSubtitlesKey().isEmpty();
    case SubtitleSource::subsource: return m_accounts->hasSubSource();
    case SubtitleSource::all: break;
    }
    return m_accounts->any();
}

QCoro::Task<SubtitleSearchResult> SubtitleServices::search(SubtitleQuery query, SubtitleSource source)
{
    const std::weak_ptr<int> alive = m_life;
    // The keys must be there before the configured flags below are read. Once loaded, this returns
    // at once.
    co_await m_accounts->load();
    if (alive.expired())
        co_return SubtitleSearchResult{};
    auto failures = std::make_shared<QList<SubtitleServiceException>>();
    // A coroutine lambda keeps its captures in the closure, not in its own frame, so this closure
    // must outlive both tasks; as a local of search it does.
    auto part = [failures, source](bool configured, QString provider,
                                   std::function<QCoro::Task<QList<OnlineSubtitle>>()> run)
        -> QCoro::Task<QList<OnlineSubtitle>> {
        // A missing key is reported here only when that service was chosen by itself. With all
        // sources its search is started like the other.
        if (!configured && source != SubtitleSource::all) {
            failures->append(SubtitleServiceException(SubtitleServiceFailure::notConfigured, provider));
            co_return QList<OnlineSubtitle>();
        }
        try {
            co_return co_await run();
        } catch (const SubtitleServiceException &e) {
            // Noting the failure instead of passing it on keeps the other service's results.
            failures->append(e);
        }
        co_return QList<OnlineSubtitle>();
    };
    std::optional<QCoro::Task<QList<OnlineSubtitle>>> os;
    std::optional<QCoro::Task<QList<OnlineSubtitle>>> ss;
    // Both parts are under way before either is awaited.
    if (source != SubtitleSource::subsource)
        os.emplace(part(m_accounts->hasOpenSubtitles(), kOpenSubtitlesId,
                        [this, query] { return m_openSubtitles->search(query); }));
    if (source != SubtitleSource::openSubtitles)
        ss.emplace(part(m_accounts->hasSubSource(), kSubSourceId,
                        [this, query] { return m_subsource->search(query); }));
    QList<OnlineSubtitle> results;
    if (os)
        results.append(co_await std::move(*os));
    if (ss)
        results.append(co_await std::move(*ss));
    SubtitleSearchResult out;
    out.failures = *failures;
    out.results = rank(query, results);
    co_return out;
}

QStringList subtitleRankWords(const QString &text)
{
    static const QRegularExpression split(QString::fromUtf8("[^a-z0-9ğüşıöç]+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QStringList dropped = {"srt", "mkv", "mp4", "avi", "the", "and"};
    QStringList words;
    for (const QString &w : text.toLower().split(split, Qt::SkipEmptyParts))
        if (w.size() >= 2 && !dropped.contains(w) && !words.contains(w))
            words.append(w);
    return words;
}

double SubtitleServices::score(const SubtitleQuery &query, const OnlineSubtitle &r)
{
    double s = 0;
    const qsizetype at = query.languages.indexOf(r.language);
    // With two languages wanted, the first gives 800, the second 400 and any other -500. A hash
    // match adds 1000, so one in the second language (1400) still beats a plain result in the
    // first.
    s += at >= 0 ? double(query.languages.size() - at) * 400 : -500;
    if (r.hashMatch)
        s += 1000;
    const QStringList fileWords = query.fileName ? subtitleRankWords(*query.fileName) : QStringList();
    if (!fileWords.isEmpty()) {
        int shared = 0;
        for (const QString &w : subtitleRankWords(r.release))
            shared += fileWords.contains(w) ? 1 : 0;
        // Three of four file words found in the release give 112.5 points.
        s += 150.0 * shared / fileWords.size();
    }
    // The logarithm keeps popularity small beside the rest: 999 downloads give 24 points, 99,999
    // give 40. Adding 1 makes zero downloads come out as 0.
    s += std::log10(double(std::max<qint64>(r.downloads, 0)) + 1) * 8;
    if (r.machineTranslated)
        s -= 120;
    if (r.hearingImpaired)
        s -= 20;
    if (r.provider == kOpenSubtitlesId)
        s += 5;
    return s;
}

QList<OnlineSubtitle> SubtitleServices::rank(const SubtitleQuery &query, QList<OnlineSubtitle> results)
{
    std::vector<std::pair<double, OnlineSubtitle>> scored;
    scored.reserve(results.size());
    for (OnlineSubtitle &r : results)
        scored.emplace_back(score(query, r), std::move(r));
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<OnlineSubtitle> out;
    for (auto &p : scored)
        out.append(std::move(p.second));
    return out;
}

QCoro::Task<FetchedSubtitle> SubtitleServices::download(OnlineSubtitle result, SubtitleQuery query)
{
    if (result.provider == kSubSourceId)
        co_return co_await m_subsource->download(result, query);
    co_return co_await m_openSubtitles->download(result);
}

QCoro::Task<std::optional<FetchedSubtitle>> SubtitleServices::autoFind(SubtitleQuery query)
{
    const std::weak_ptr<int> alive = m_life;
    if (std::optional<FetchedSubtitle> cached = co_await readCache(query))
        co_return cached;
    if (alive.expired())
        co_return std::nullopt;
    const SubtitleSearchResult found = co_await search(query, SubtitleSource::all);
    if (alive.expired())
        co_return std::nullopt;
    QList<OnlineSubtitle> candidates;
    // Nobody confirms an automatic choice, so the language must be a wanted one, and without a
    // hash match the query must be named well enough.
    for (const OnlineSubtitle &r : found.results)
        if (query.languages.contains(r.language) && (r.hashMatch || query.namedWell()))
            candidates.append(r);
    for (qsizetype i = 0; i < std::min<qsizetype>(3, candidates.size()); ++i) {
        std::optional<FetchedSubtitle> fetched;
        try {
            fetched = co_await download(candidates[i], query);
        } catch (const SubtitleServiceException &) {
            // The next round would call download on this object, so a destroyed one ends the
            // search here.
            if (alive.expired())
                co_return std::nullopt;
            continue;
        }
        if (alive.expired())
            co_return fetched;
        writeCache(query, *fetched);  // not waited for
        co_return fetched;
    }
    co_return std::nullopt;
}

std::optional<QString> SubtitleServices::cacheFile(const SubtitleQuery &query, const QString &ext) const
{
    if (!m_cacheDir)
        return std::nullopt;
    // The digest makes a file name of plain hex digits from any key, and the json and sub files of
    // one query share it.
    const QByteArray digest = QCryptographicHash::hash(query.cacheKey().toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(*m_cacheDir).filePath(QString::fromLatin1(digest) + QLatin1Char('.') + ext);
}

QCoro::Task<> SubtitleServices::writeCache(SubtitleQuery query, FetchedSubtitle fetched)
{
    const std::optional<QString> json = cacheFile(query, QStringLiteral("json"));
    const std::optional<QString> sub = cacheFile(query, QStringLiteral("sub"));
    if (!json || !sub)
        co_return;
    if (!QDir().mkpath(*m_cacheDir))
        co_return;
    // The subtitle is committed before its json. Readers look for the json first, so a new entry
    // shows up only when its subtitle is already in place.
    QSaveFile subFile(*sub);
    if (!subFile.open(QIODevice::WriteOnly) || subFile.write(fetched.bytes) != fetched.bytes.size() || !subFile.commit())
        co_return;
    ordered_json meta;
    meta["name"] = fetched.name.toStdString();
    meta["lang"] = fetched.lang.toStdString();
    meta["provider"] = fetched.provider.toStdString();
    // Lets readCache accept the entry even for a query that is not named well.
    meta["sure"] = true;
    const QByteArray text = QByteArray::fromStdString(meta.dump());
    QSaveFile metaFile(*json);
    if (!metaFile.open(QIODevice::WriteOnly) || metaFile.write(text) != text.size() || !metaFile.commit())
        co_return;
    pruneCache(QFileInfo(*json).completeBaseName());
    co_return;
}

// Walks from newest to oldest and removes what would exceed either limit. Removed entries don't
// count, so a small older one may stay after a large one went. The entry named by keep stays even
// over the limits, but does count. Needs m_cacheDir to be set.
void SubtitleServices::pruneCache(const QString &keep)
{
    QDir dir(*m_cacheDir);
    const QFileInfoList metas = dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time);  // newest first
    int count = 0;
    qint64 bytes = 0;
    for (const QFileInfo &meta : metas) {
        const QString base = meta.completeBaseName();
        const QFileInfo sub(dir.filePath(base + QStringLiteral(".sub")));
        const qint64 size = meta.size() + (sub.exists() ? sub.size() : 0);
        if (base != keep && (count + 1 > m_cacheLimits.entries || bytes + size > m_cacheLimits.bytes)) {
            QFile::remove(meta.filePath());
            QFile::remove(sub.filePath());
            continue;
        }
        ++count;
        bytes += size;
    }
}

QCoro::Task<std::optional<FetchedSubtitle>> SubtitleServices::readCache(SubtitleQuery query)
{
    const std::optional<QString> json = cacheFile(query, QStringLiteral("json"));
    const std::optional<QString> sub = cacheFile(query, QStringLiteral("sub"));
    if (!json || !QFileInfo::exists(*json))
        co_return std::nullopt;
    QFile metaFile(*json);
    if (!metaFile.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    // Longer metadata is cut off here, fails to parse and counts as not cached.
    const QByteArray text = metaFile.read(64 * 1024);
    // With exceptions turned off, broken text gives a discarded value, which the object test below
    // turns away.
    const ordered_json meta = ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (!meta.is_object())
        co_return std::nullopt;
    const auto sure = meta.find("sure");
    // The type is tested first because get would throw on anything but a boolean.
    const bool isSure = sure != meta.end() && sure->is_boolean() && sure->get<bool>();
    if (!isSure && !query.namedWell())
        co_return std::nullopt;
    QFile subFile(*sub);
    // A file kept before the download cap held is not taken.
    if (!subFile.open(QIODevice::ReadOnly) || subFile.size() > kMaxSubtitleFileBytes)
        co_return std::nullopt;
    // Tolerates odd metadata: a missing or null field reads as empty, and the number 5 as "5".
    auto textOf = [&](const char *key) {
        const auto it = meta.find(key);
        if (it == meta.end() || it->is_null())
            return QString();
        return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    };
    FetchedSubtitle fetched;
    fetched.name = safeSubtitleName(textOf("name"));
    fetched.lang = textOf("lang");
    fetched.provider = textOf("provider");
    fetched.bytes = subFile.readAll();
    co_return fetched;
}

}  // namespace vexo
