// What the TV recorder's tests share: an upstream fed by hand (so the bytes a clock second holds
// are the test's to say), a relay client, and a recorder wired to a private support folder, its
// own relay and disk list, scripted servers with a password the test can change, and a
// replaceable free-space function.
#pragma once

#include "core/clock.h"
#include "core/http_server.h"
#include "core/text_helpers.h"
#include "features/media/live_fixture.h"
#include "features/media/media_connection.h"
#include "features/media/media_entry.h"
#include "features/media/upload.h"
#include "features/recording/live_tee.h"
#include "features/recording/ts_scan.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "player/media_fixture.h"
#include "player/tv_video.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace vexo::test {

// The looped clip, sent only when fed.
struct HandUpstream {
    HttpServer server;
    QByteArray clip;
    QPointer<HttpExchange> live;
    qint64 at = 0;
    qint64 fed = 0;  // since the last connection
    int connections = 0;

    explicit HandUpstream(QByteArray bytes) : clip(std::move(bytes)) {
        server.listen();
        server.setFallback([this](HttpExchange *ex) {
            ++connections;
            live = ex;
            at = 0;
            fed = 0;
            ex->beginStream(200, {{"Content-Type", "video/mp2t"}}, -1);
        });
    }
    QString url(const QString &path = QStringLiteral("/live.ts")) const { return server.baseUrl() + path; }
    // Whole packets only, so every cut the relay makes falls between packets.
    void feed(qint64 bytes) {
        bytes = bytes / kTsPacket * kTsPacket;
        if (!live || bytes <= 0)
            return;
        QByteArray out;
        out.reserve(bytes);
        while (out.size() < bytes) {
            const QByteArray piece = clip.mid(at, qMin<qint64>(clip.size() - at, bytes - out.size()));
            out += piece;
            at = (at + piece.size()) % clip.size();
        }
        live->write(out);
        fed += bytes;
    }
    QByteArray stream(qint64 from, qint64 bytes) const {
        QByteArray out;
        qint64 pos = from % clip.size();
        while (out.size() < bytes) {
            const QByteArray piece = clip.mid(pos, qMin<qint64>(clip.size() - pos, bytes - out.size()));
            out += piece;
            pos = (pos + piece.size()) % clip.size();
        }
        return out;
    }
};

// A relay client standing in for the player: reads every byte as it comes.
struct Viewer {
    std::unique_ptr<RawClient> client;
    qint64 bodyAt = 0;
    bool open(const QString &url) {
        client = std::make_unique<RawClient>();
        return client->get(url);
    }
    // Waits until the client has what the upstream was fed since it connected.
    bool got(const HandUpstream &up) {
        return waitFor([&] { return client && client->body().size() >= up.fed; });
    }
    void close() { client.reset(); }
};

class Destination : public UploadDestination {
public:
    Destination(MediaConnection server, const QString *password)
        : m_server(std::move(server)), m_password(password) {}
    QString name() const override { return m_server.name(); }
    UploadProtocol protocol() const override {
        return m_server.type() == MediaSourceType::ftp ? UploadProtocol::ftp : UploadProtocol::webdav;
    }
    QCoro::Task<std::optional<QString>> loadSecret() const override { co_return std::optional<QString>(*m_password); }
    MediaConnection server() const override { return m_server; }

private:
    MediaConnection m_server;
    const QString *m_password;
};

struct RecorderRig {
    DataDir data;
    LiveTee tee;
    TvStorage ownStorage;
    TvStorage *storage = &ownStorage;
    QList<MediaConnection> servers;
    QString password = QStringLiteral("pw");
    std::function<std::optional<qint64>(const QString &)> free;
    QStringList adultFolders;
    // What partUrl asked the media source service for.
    QList<QPair<MediaConnection, MediaEntry>> played;
    std::unique_ptr<TvRecorder> rec;

    explicit RecorderRig(TvStorage *disks = nullptr, const NetworkUploader *uploader = nullptr) {
        if (disks)
            storage = disks;
        TvRecorder::Services s;
        s.uploader = uploader;
        s.storage = storage;
        s.tee = &tee;
        s.supportDir = data.path();
        s.servers = [this] { return servers; };
        s.serversLoaded = [] { return true; };
        s.loadServers = []() -> QCoro::Task<> { co_return; };
        s.destination = [this](const MediaConnection &c) -> std::shared_ptr<UploadDestination> {
            return std::make_shared<Destination>(c, &password);
        };
        s.isAdultKey = [](const QString &key) { return key == QLatin1String("live:adult"); };
        s.headersFor = [](const QString &url) -> std::optional<StreamHeaders> {
            if (url.contains(QLatin1String("needs-headers")))
                return StreamHeaders{{QStringLiteral("Referer"), QStringLiteral("http://portal/")}};
            return std::nullopt;
        };
        s.playback = [this](MediaConnection server, MediaEntry entry) -> QCoro::Task<std::optional<QString>> {
            played << qMakePair(server, entry);
            co_return entry.url;
        };
        s.addAdultFolder = [this](const QString &name) { adultFolders << name; };
        s.freeBytes = [this](const QString &path) { return free ? free(path) : diskFreeBytes(path); };
        rec = std::make_unique<TvRecorder>(std::move(s));
    }
    QString recordingsDir() const { return data.path() + QStringLiteral("/recordings"); }
    TvRecordTarget tv() const { return rec->targets().last(); }
};

// A clip made by ffmpeg (H.264 with a key frame every second, AAC), 4 s unless told.
inline QByteArray clipBytes(QTemporaryDir &dir, const QString &color = {}, int seconds = 4) {
    const QString path = dir.filePath(QStringLiteral("clip-") + (color.isEmpty() ? QStringLiteral("test") : color) +
                                      QString::number(seconds) + ".ts");
    if (!QFile::exists(path) && !makeMedia(path, seconds, color))
        return {};
    return fileBytes(path);
}

// The streams ffprobe finds in a file ("h264,aac"), empty when it cannot read it.
inline QString probeStreams(const QString &path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QStringList names = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (QString &n : names)
        n = n.trimmed();
    names.sort();
    names.removeDuplicates();  // a stream is listed again under its program
    return names.join(',');
}

inline double probeSeconds(const QString &path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble();
}

inline bool putFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace vexo::test
