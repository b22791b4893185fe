// What a player view does with the online subtitle services: the search query for the opened
// on-demand title (built once per address, with the provider's original title and TMDB id when
// it answers within 8 s), the once-per-address decision to search by itself, and the automatic
// search that loads what it found into the view's subtitle session.
#pragma once

#include "data/catalog/catalog.h"
#include "features/subtitles/online_subtitle.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class AppLocalizations;
class IptvSource;
class EnginePlayer;
class SubtitleServices;
class SubtitleSession;
struct LangInfo;

// The subtitle languages to search: the user's subtitle wishes, else the app's language
// ("iw" and "in" read as "he" and "id"); Turkish first; no repeats.
QStringList wantedSubtitleLanguages(const QStringList &subtitleWishes, const QString &appLanguage);

// The opened on-demand title as the player knows it.
struct OnlineSubtitleTitle {
    QString url;                    // the address opened for it
    QString displayTitle;           // the movie's, or the series' for an episode
    std::optional<int> year;        // the item's year
    QString name;                   // the item's raw name, searched for a year when there is none
    std::optional<int> season;      // episodes only
    std::optional<int> episode;
};

// The provider's movie or series information reply (its "info" object is read), or none.
using ProviderInfoLookup = std::function<QCoro::Task<std::optional<nlohmann::json>>()>;

// A catalog movie, or a series with its episode, opened at `url`: the title without its year
// (the year goes into the query on its own), season and episode.
OnlineSubtitleTitle onlineSubtitleTitleOf(const ItemPtr &item, const std::optional<Episode> &episode, QString url);
// The source's information call of a movie or a series; none for other items or without a source.
ProviderInfoLookup providerInfoLookupOf(std::shared_ptr<IptvSource> source, const ItemPtr &item);

// The OpenSubtitles hash of the address, or none when it fails or takes longer than `ms`.
QCoro::Task<std::optional<QString>> openSubtitlesHashWithin(QString url, qint64 ms);

// "Show S01E05" for an episode, the title for a movie.
QString networkSubtitleTitle(const OnlineSubtitleTitle &title);
// "Subtitle found: SubSource · Turkish"
QString subtitleFoundToast(const AppLocalizations &l10n, const FetchedSubtitle &fetched);

class PlayerOnlineSubtitles : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kInfoTimeoutMs = 8000;

    explicit PlayerOnlineSubtitles(SubtitleServices *services, QObject *parent = nullptr);

    // The query for the title, reused while the same address is open. The lookup runs only
    // for the user's own account (pass none otherwise).
    QCoro::Task<std::optional<SubtitleQuery>> subtitleQuery(std::optional<OnlineSubtitleTitle> title,
                                                            QStringList languages, ProviderInfoLookup lookup);

    struct TrackReport {
        bool onDemand = false;
        std::optional<QString> url;         // none without an on-demand title
        bool autoOnlineSubs = true;         // the setting "autoOnlineSubs"
        bool hasExternal = false;           // the session already holds a subtitle
        QStringList wanted;                 // wantedSubtitleLanguages
        QStringList audioLanguages;         // of the stream's audio tracks, as the engine names them
        QStringList subtitleLanguages;      // of the stream's subtitle tracks
        QStringList hintAudioLanguages;     // from the item's language hints
        bool nativeProduction = false;      // the hints mark a Turkish production
    };
    // Whether to search by itself now. The decision is taken once per opened address,
    // whatever the later checks say.
    bool maybeFindOnline(const TrackReport &report);

    struct Screen {
        std::function<std::optional<OnlineSubtitleTitle>()> title;  // the title open now
        std::function<QPointer<EnginePlayer>()> player;             // the current engine player
        QPointer<SubtitleSession> session;
        QString encoding = QStringLiteral("auto");  // the "subEncoding" setting
        std::optional<QString> appLanguage;
        QStringList languages;
        ProviderInfoLookup lookup;
        std::function<void(const FetchedSubtitle &)> onFound;  // rebuild and toast
    };
    // Searches for `url` and loads the result, unless meanwhile another title was opened, the
    // user loaded a subtitle of their own, the player went away or this object died. Every
    // failure is swallowed; gives what was loaded.
    QCoro::Task<std::optional<FetchedSubtitle>> findOnline(QString url, Screen screen);

    const std::optional<QString> &autoSearchedUrl() const { return m_autoSearchedUrl; }

private:
    SubtitleServices *m_services;
    std::optional<std::pair<QString, SubtitleQuery>> m_queryCache;
    std::optional<QString> m_autoSearchedUrl;
};

}  // namespace vexo
