// The one interface through which the app talks to an IPTV account, whatever its kind.
#pragma once

#include "core/json_file.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vexo {

struct AccountInfo;
class Profile;

// Header name to value, for the requests a player makes for a stream.
using StreamHeaders = QMap<QString, QString>;

// A failure the user can act on, with one ready sentence in the device language. It never
// holds an address or a credential.
class XtreamException : public std::exception {
public:
    explicit XtreamException(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

class IptvSource {
public:
    // Answers true once the caller no longer wants the result.
    using CancelTest = std::function<bool()>;
    // One status text per step.
    using Progress = std::function<void(const QString &)>;

    virtual ~IptvSource() = default;

    virtual QCoro::Task<AccountInfo> login() = 0;
    // Writes the six list files into `folder` (which must exist); answers the characters read.
    virtual QCoro::Task<qint64> downloadLists(QString folder, CancelTest isCancelled, Progress progress) = 0;
    virtual QCoro::Task<bool> loadIndex(QString folder) = 0;

    virtual QString liveUrl(qint64 streamId) const = 0;
    virtual QString movieUrl(qint64 streamId, QString extension) const = 0;
    virtual QString episodeUrl(QString episodeId, QString extension) const = 0;

    // A JSON object with "info" (movies) or "info" and "episodes" (series).
    virtual QCoro::Task<Json> vodInfo(qint64 streamId) = 0;
    virtual QCoro::Task<Json> seriesInfo(qint64 seriesId) = 0;
    // A JSON array of listing objects; empty on any failure, never an error.
    virtual QCoro::Task<Json> shortEpg(qint64 streamId, int limit = 2) = 0;

    virtual std::optional<StreamHeaders> headersFor(QString url) const = 0;
    virtual bool isStreamHost(QString host) const = 0;
    virtual void close() = 0;
};

// A new source of the profile's kind with its own HTTP client; the caller owns and closes it.
std::unique_ptr<IptvSource> sourceFor(const Profile &profile);

// Whether the address, cut at its first "?" or "#", names an HLS playlist (".m3u8" or ".m3u").
bool isHlsUrl(const QString &url);

}  // namespace vexo
