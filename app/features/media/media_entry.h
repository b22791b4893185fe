// The value types of the Home Media service: one listed file or folder, how a file reaches the
// player, and the failures of reading, moving and deleting.
#pragma once

#include "core/coded_exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <stdexcept>

namespace vexo {

// One file or folder of a listing. `id` is the full path on WebDAV, SMB and FTP servers and the
// ContentDirectory object id on DLNA servers.
struct MediaEntry {
    QString id;
    QString name;
    bool isDir = false;
    std::optional<QString> url;  // a plain URL the player can open, when there is one
    std::optional<qint64> size;
    std::optional<qint64> durationMs;  // DLNA only
    std::optional<QString> artUrl;
    std::optional<bool> videoHint;  // the DLNA server's own word on whether it is a video
    bool hidden = false;            // SMB's hidden or system attribute
    bool imageHint = false;         // DLNA says it is an image
    QStringList captionUrls;        // caption files a DLNA server lists for it

    bool isVideo() const;
    bool isImage() const;
    bool isMedia() const;

    static bool hasVideoExtension(const QString &text);
    static bool hasImageExtension(const QString &text);
    static bool hasAudioExtension(const QString &text);
    // The name without a trailing video extension.
    static QString withoutVideoExtension(const QString &name);

    bool operator==(const MediaEntry &) const = default;
};

// Folders first, then the app's name order, then the ids.
int compareMediaEntries(const MediaEntry &a, const MediaEntry &b);

// How a file reaches the player: its address, or the answer that it must be copied first.
struct Playback {
    std::optional<QString> url;
    bool mustDownload = false;

    static Playback play(QString url) { return Playback{std::move(url), false}; }
    static Playback download() { return Playback{std::nullopt, true}; }
};

// Codes: "describe", "tooBig", "http <status>", "no url", "cancelled", "size".
class MediaSourceException : public CodedException {
public:
    explicit MediaSourceException(QString code) : CodedException("MediaSourceException", std::move(code)) {}
};

// A local file that could not be created or written (a full disk, a folder that went away).
class LocalFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class FileActionFailure { forbidden, exists, locked, auth, unreachable, invalidTarget, readOnly, failed };

QString fileActionFailureName(FileActionFailure failure);

class FileActionException : public std::exception {
public:
    explicit FileActionException(FileActionFailure failure);
    FileActionFailure failure() const { return m_failure; }
    // "FileActionException(<failure>)"
    QString text() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    FileActionFailure m_failure;
    QByteArray m_what;
};

class AppLocalizations;

// What the user reads for a home-media failure that the general network texts would misname: a
// sign-in that was never sent because it would cross the internet in clear ("insecure").
// None for any other failure.
std::optional<QString> mediaFailureText(const std::exception_ptr &error, const AppLocalizations &l10n);
QString insecureSignInText(const AppLocalizations &l10n);

}  // namespace vexo
