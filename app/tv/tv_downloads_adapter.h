// The TV's front of the download queue. So far: its start (the queue file and the hooks that
// join it to the app state) and the size probe that later checks the room on a disk.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vexo {

class AppState;
class DownloadService;

// The size of a stream: HEAD, else a one-byte ranged GET; none on any failure or time-out, and
// for any address that is not http or https.
QCoro::Task<std::optional<qint64>> probeDownloadSize(QString url, qint64 timeoutMs = 6000);

class TvDownloadsAdapter : public QObject {
    Q_OBJECT
public:
    using SizeProbe = std::function<QCoro::Task<std::optional<qint64>>(QString url, qint64 timeoutMs)>;

    TvDownloadsAdapter(DownloadService *service, SizeProbe probe, QObject *parent = nullptr);

    DownloadService *service() const { return m_service; }
    const SizeProbe &probe() const { return m_probe; }

    // Loads the queue of the support folder and joins it to the app state's profiles.
    QCoro::Task<> init(AppState *state);

private:
    DownloadService *m_service;
    SizeProbe m_probe;
};

}  // namespace vexo
