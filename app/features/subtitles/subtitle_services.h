// The online subtitle services as one: searches one or both, ranks the results, downloads a
// pick, finds a subtitle by itself for a starting video, and remembers each pick per query in
// a bounded cache folder.
#pragma once

#include "features/subtitles/online_subtitle.h"
#include "features/subtitles/opensubtitles_provider.h"
#include "features/subtitles/subsource_provider.h"
#include "features/subtitles/subtitle_accounts.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vexo {

struct SubtitleSearchResult {
    QList<SubtitleServiceException> failures;  // in the order they happened
    QList<OnlineSubtitle> results;             // best first
};

class SubtitleServices : public QObject {
    Q_OBJECT
public:
    struct Setup {
        SecureStore store;
        QString defaultOpenSubtitlesKey;
        std::optional<OpenSubtitlesProvider::Endpoint> openSubtitles;
        std::optional<QUrl> subsource;
    };
    // The cache keeps at most this many picks and bytes; the oldest go first.
    struct CacheLimits {
        int entries = 500;
        qint64 bytes = 64 * 1024 * 1024;
    };

    explicit SubtitleServices(Setup setup, QObject *parent = nullptr);
    ~SubtitleServices() override;
    // The app's services, caching under "online_subtitles" in the application-support folder.
    static SubtitleServices *instance();
    // Puts other services in the app's place (stand-ins in tests); none gives the app's back.
    static void setInstance(SubtitleServices *services);

    SubtitleAccounts &accounts() { return *m_accounts; }
    OpenSubtitlesProvider &openSubtitles() { return *m_openSubtitles; }
    SubSourceProvider &subsource() { return *m_subsource; }

    const std::optional<QString> &cacheDir() const { return m_cacheDir; }
    void setCacheDir(std::optional<QString> dir) { m_cacheDir = std::move(dir); }
    void setCacheLimits(CacheLimits limits) { m_cacheLimits = limits; }

    QCoro::Task<SubtitleSearchResult> search(SubtitleQuery query, SubtitleSource source = SubtitleSource::all);
    static QList<OnlineSubtitle> rank(const SubtitleQuery &query, QList<OnlineSubtitle> results);
    static double score(const SubtitleQuery &query, const OnlineSubtitle &result);
    QCoro::Task<FetchedSubtitle> download(OnlineSubtitle result, SubtitleQuery query);
    // The cached pick, else the first of at most three well-matched results that downloads.
    QCoro::Task<std::optional<FetchedSubtitle>> autoFind(SubtitleQuery query);
    bool canSearch(SubtitleSource source) const;

    QCoro::Task<> writeCache(SubtitleQuery query, FetchedSubtitle fetched);
    QCoro::Task<std::optional<FetchedSubtitle>> readCache(SubtitleQuery query);
    std::optional<QString> cacheFile(const SubtitleQuery &query, const QString &ext = QStringLiteral("json")) const;

private:
    void pruneCache(const QString &keep);

    std::unique_ptr<SubtitleAccounts> m_accounts;
    std::unique_ptr<OpenSubtitlesProvider> m_openSubtitles;
    std::unique_ptr<SubSourceProvider> m_subsource;
    std::optional<QString> m_cacheDir;
    CacheLimits m_cacheLimits;
    // Dropped first when the services go: a search or find resuming after that (a download
    // that ends while the providers are torn down) returns without touching them.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// The word set the ranking compares release names with.
QStringList subtitleRankWords(const QString &text);

}  // namespace vexo
