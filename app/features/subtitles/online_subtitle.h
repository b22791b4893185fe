// What is searched on the online subtitle services, what they answer, and how they fail.
#pragma once

#include "features/subtitles/subtitle_service_failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace vexo {

// The most a service's JSON answer (sign-in, search, download link) may hold; real ones are a few
// kilobytes. The subtitle files themselves have the cap of a file picked on this device.
inline constexpr qint64 kMaxServiceAnswerBytes = 4 * 1024 * 1024;

struct SubtitleQuery {
    QString title;
    std::optional<QString> nativeTitle;
    std::optional<int> year;
    std::optional<int> season;
    std::optional<int> episode;
    std::optional<int> tmdbId;
    std::optional<QString> fileHash;
    std::optional<QString> fileName;
    QStringList languages;  // two-letter codes, most wanted first

    // "the matrix|1999|||tr,en": cleaned title in lower case, year, season, episode, languages.
    QString cacheKey() const;
    // A year, or season and episode, or a TMDB id.
    bool namedWell() const;

    struct Changes {
        std::optional<QString> title;
        std::optional<int> year;
        std::optional<int> season;
        std::optional<int> episode;
        std::optional<QStringList> languages;
    };
    // A new title drops the native title, the TMDB id and the file hash; the file name stays.
    SubtitleQuery copyWith(const Changes &changes) const;

    bool operator==(const SubtitleQuery &) const = default;
};

enum class SubtitleSource { all, openSubtitles, subsource };
QString subtitleSourceName(SubtitleSource source);
// The value of that name; `all` for any other text.
SubtitleSource subtitleSourceFromWire(const QString &name);

QString subtitleServiceFailureName(SubtitleServiceFailure failure);

class SubtitleServiceException : public std::exception {
public:
    SubtitleServiceException(SubtitleServiceFailure failure, QString provider);
    SubtitleServiceFailure failure() const { return m_failure; }
    const QString &provider() const { return m_provider; }
    // "SubtitleServiceException(opensubtitles, quota)"
    QString text() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    SubtitleServiceFailure m_failure;
    QString m_provider;
    QByteArray m_what;
};

struct OnlineSubtitle {
    QString provider;  // "opensubtitles" or "subsource"
    QString id;
    QString language;  // two-letter, lower case as far as the service tells
    QString release;
    qint64 downloads = 0;
    bool hashMatch = false;
    bool hearingImpaired = false;
    bool machineTranslated = false;
    QString downloadRef;
    bool operator==(const OnlineSubtitle &) const = default;
};

struct FetchedSubtitle {
    QString name;  // a plain file name, never a path
    QByteArray bytes;
    QString lang;
    QString provider;
    bool operator==(const FetchedSubtitle &) const = default;
};

inline const QString kOpenSubtitlesId = QStringLiteral("opensubtitles");
inline const QString kSubSourceId = QStringLiteral("subsource");

// The first 19xx or 20xx set off by brackets, blanks or dots.
std::optional<int> yearIn(const QString &text);
// Title, year or season and episode read from a video's file name.
SubtitleQuery queryFromFileName(const QString &fileName, const QStringList &languages,
                                std::optional<QString> fileHash = std::nullopt);
// A name from a service reply made safe to save beside other files: the part after the last
// slash or backslash, without control characters and leading dots; "subtitle.srt" when
// nothing is left.
QString safeSubtitleName(const QString &name);

}  // namespace vexo
