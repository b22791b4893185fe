// Following a disk the user formats in the TV's own settings: the request is remembered in the
// setting "tvDiskFormatting" before the settings open (the app may be stopped meanwhile); when
// the formatted disk comes back under a new id, the download and recording targets move to it
// and the old disk's recordings and downloads leave their lists.
#pragma once

#include "core/json_file.h"
#include "features/recording/tv_recorder.h"
#include "features/storage/tv_storage.h"
#include "features/tv_downloads_adapter.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace vexo {

class SettingsStore;

enum class TvFormatOutcome { exfat, fat32, other, half };

struct TvFormatResult {
    TvFormatOutcome outcome = TvFormatOutcome::other;
    QString label;
    std::optional<TvVolume> volume;  // none for half
    int moved = 0;
};

class TvDiskFormatter : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kKeepMs = 2LL * 60 * 60 * 1000;
    static constexpr int kSizeSlack = 20;  // a disk within 1/20 of the asked size is the same size

    // The process's one formatter.
    static TvDiskFormatter *instance();
    explicit TvDiskFormatter(QObject *parent = nullptr);

    // Where it reads the disks and the settings: the process's storage, and the app's settings
    // store while it is loaded (none: nothing is remembered).
    void setStorage(TvStorage *storage) { m_storage = storage; }
    std::function<SettingsStore *()> settings;
    // The recordings list and its removal; unset: no recordings are kept anywhere yet.
    std::function<QList<TvRecording>()> recordings;
    std::function<QCoro::Task<>(TvRecording)> removeRecording;
    // The TV's download rows and their removal; unset: the shared downloads front's, when it exists.
    std::function<QList<TvDownload>()> downloads;
    std::function<QCoro::Task<>(QString id)> removeDownload;

    bool pending() const;
    // Remembers the request and opens the TV's storage settings; true when they opened (false
    // keeps no request).
    QCoro::Task<bool> start(QString diskId, QString label, std::optional<qint64> total);
    // The formatted disk, once it came back; none while there is nothing to report.
    QCoro::Task<std::optional<TvFormatResult>> check();
    // Points the targets at the new disk and takes the old disk's recordings and downloads off
    // their lists; answers how many were taken off.
    QCoro::Task<int> moveOver(QString oldId, QString newId);

    // A volume whose app folder already holds our recordings or downloads was in use before:
    // never the freshly formatted disk.
    static bool holdsOurFiles(const TvVolume &volume);

private:
    SettingsStore *store() const;
    TvStorage *disks() const;

    QPointer<TvStorage> m_storage;
};

}  // namespace vexo
