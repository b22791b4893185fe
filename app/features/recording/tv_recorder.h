// The TV recorder: records live channels in part files on this TV, an attached disk or in a work
// folder whose finished parts go up to a saved WebDAV or FTP server, keeps the list of
// recordings in "recordings.json", and keeps the rolling buffer of the watched channel from which
// clips are saved. It owns the one captured video whose relay entry the recording or the buffer
// writes from; only the recorder talks to the live relay. One per process, on the UI thread.
#pragma once

#include "data/iptv_source.h"
#include "features/media/media_connection.h"
#include "features/media/media_entry.h"
#include "features/recording/tv_player_recorder.h"
#include "features/recording/tv_recording.h"
#include "features/recording/tv_recordings_file.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vexo {

class ClockTimer;
class LiveTee;
class NetworkUploader;
class TeeCompletion;
class TvStorage;
class UploadDestination;

// Where a recording or clip goes: this TV ("tv"), a writable disk ("usb:…") or a saved server.
struct TvRecordTarget {
    QString id;
    QString name;                // disk label or server name; empty for this TV
    bool outside = false;        // upload through the server's outside address
    std::optional<QString> dir;  // local root folder; none for a server

    bool isTv() const { return id == QLatin1String("tv"); }
    std::optional<QString> diskName() const {
        return dir && !isTv() ? std::optional<QString>(name) : std::nullopt;
    }
    bool operator==(const TvRecordTarget &) const = default;
};

// Where part files are written: a folder, the disk that holds it (none: this TV) and its label.
struct TvRecordPlace {
    QString folder;
    std::optional<QString> diskId;
    std::optional<QString> name;
};

enum class TvClipResult { saving, busy, empty, noSpace };

struct TvClipAnswer {
    TvClipResult result = TvClipResult::empty;
    int seconds = 0;
};

// startBuffer while a recording runs.
class TvRecorderStateException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class TvRecorder : public TvPlayerRecorder {
    Q_OBJECT
public:
    static constexpr qint64 kPartMs = 1200000;
    static constexpr qint64 kPumpDelayMs = 1500;
    static constexpr qint64 kClipGapMs = 5000;
    static constexpr qint64 kSpaceCheckMs = 3000;
    static constexpr qint64 kReserveBytes = 104857600;
    static constexpr qint64 kFloorBytes = 52428800;
    static constexpr qint64 kShiftExtraBytes = 50331648;
    static constexpr qint64 kServerCutBytes = 8388608;
    static constexpr qint64 kMaxPartBytes = 3758096384LL;
    static constexpr int kBufferMinSeconds = 10;
    static constexpr qint64 kKeyframeWindow = 4194304;
    static constexpr qint64 kEstimateAfterMs = 20000;
    static constexpr const char *kFolder = "Vexo Player Kayıtlar";

    // What the recorder reaches outside itself; every member left empty takes the process's own.
    struct Services {
        TvStorage *storage = nullptr;
        LiveTee *tee = nullptr;
        const NetworkUploader *uploader = nullptr;
        std::function<std::optional<qint64>(const QString &path)> freeBytes;
        // The application-support folder.
        QString supportDir;
        std::function<QList<MediaConnection>()> servers;
        std::function<bool()> serversLoaded;
        std::function<QCoro::Task<>()> loadServers;
        // The upload destination of a saved server (or of its outside view).
        std::function<std::shared_ptr<UploadDestination>(const MediaConnection &server)> destination;
        // Where a file of a saved server plays from.
        std::function<QCoro::Task<std::optional<QString>>(MediaConnection server, MediaEntry entry)> playback;
        std::function<bool(const QString &key)> isAdultKey;
        std::function<std::optional<StreamHeaders>(const QString &url)> headersFor;
        std::function<void(const QString &folderName)> addAdultFolder;
    };

    static TvRecorder *instance();
    explicit TvRecorder(QObject *parent = nullptr);
    explicit TvRecorder(Services services, QObject *parent = nullptr);
    ~TvRecorder() override;

    // ---- the list

    // Once per process ("recordings.load"); later calls return at once.
    QCoro::Task<> load();
    bool loaded() const { return m_loaded; }
    // Newest first.
    QList<TvRecording> recordings() const;
    std::optional<TvRecording> recording(const QString &id) const;
    // Stops it when it runs, deletes its local part files and drops it. Copies on a server stay.
    QCoro::Task<> remove(QString id);
    // Clears the failed flag and runs the upload pump again.
    void retry(const QString &id);
    // Where a part plays from: its local file, else the copy on the server; none otherwise.
    QCoro::Task<std::optional<QString>> partUrl(QString id, int part);
    // The target name of a recording on a disk that is not attached now.
    std::optional<QString> diskMissing(const TvRecording &recording) const;

    void report(TvRecordEvent event, const TvRecording &recording) { Q_EMIT events(event, recording); }

    // ---- targets and room

    QList<TvRecordTarget> targets() const;
    QCoro::Task<QList<TvRecordTarget>> loadTargets();
    bool onlyTvToRecord() const;
    struct Room {
        std::optional<qint64> free;
        std::optional<QString> place;
    };
    Room roomFor(const TvRecordTarget &target) const;
    // (free, place) when the target's free space is known and below what time shift needs.
    std::optional<Room> lowSpace(const std::optional<TvRecordTarget> &target = std::nullopt) const;
    TvRecordPlace workPlace() const;
    QStringList workFolders() const;

    // ---- recording

    // The relay address the player opens now.
    QCoro::Task<QString> start(const TvVideo *video, QString channel, std::optional<QString> channelKey,
                               TvRecordTarget target, QString sourceUrl);
    QCoro::Task<> stop();
    QCoro::Task<> stopRecording() override { return stop(); }
    // At a quit: ends the running recording (or waits for a stop already on its way) and writes
    // the list; returns after that or after `limitMs`, whichever comes first.
    QCoro::Task<> endForQuit(qint64 limitMs);
    const TvRecording *currentRecording() const;
    const TvVideo *capturedVideo() const { return m_capturedVideo; }
    const std::optional<QString> &captureRelayUrl() const { return m_captureRelay; }
    // The folder name of a channel: its file-safe name, "Kanal" when that is empty or only dots.
    static QString channelFileName(const QString &channel);
    // "<chan> YYYY-MM-DD HH.MM" in local time.
    static QString stamp(const QDateTime &time, bool seconds = false);
    // The path itself when nothing is there, else " (2)", " (3)"… before the extension.
    static QString uniquePath(const QString &path);

    // ---- capture and relay

    static bool canRelay(const QString &url, const std::function<std::optional<StreamHeaders>(const QString &)> &headersFor);
    bool canRelay(const QString &url) const override { return canRelay(url, m_s.headersFor); }
    QCoro::Task<QString> liveUrl(const TvVideo *video, QString url, bool relay) override;
    QCoro::Task<QString> wrap(QString url);
    const TvVideo *recordingVideo() const override { return m_currentId ? m_capturedVideo : nullptr; }
    bool isCapturing(const TvVideo *video) const override;
    bool isBuffering(const TvVideo *video) const override;
    bool isShifting(const TvVideo *video) const override;
    bool isReplaying(const TvVideo *video) const override;
    void replayPlaying(const TvVideo *video, bool playing) override;
    void stopIf(const TvVideo *video) override;
    QCoro::Task<> stopIfDone(const TvVideo *video);
    bool shiftDropped(const TvVideo *video) const override;
    bool takeReopen(const TvVideo *video) override;
    std::optional<TvSpaceNoteInfo> takeSpaceNote(const TvVideo *video) override;
    std::optional<int> bufferSeconds(const TvVideo *video) const override;
    // The relay address last given to a video.
    std::optional<QString> relayOf(const TvVideo *video) const;

    // ---- replay and time shift (distances in ms behind live)

    bool replayPause(const TvVideo *video) override;
    std::optional<qint64> replayBehind(const TvVideo *video) const override;
    std::optional<qint64> rewindWindow(const TvVideo *video) const override;
    QCoro::Task<std::optional<QString>> seekBehind(const TvVideo *video, qint64 offsetMs) override;
    void endReplay(const TvVideo *video) override;
    QCoro::Task<bool> startShift(const TvVideo *video) override;
    QCoro::Task<> stopShift() override;
    void shiftPaused(const TvVideo *video, bool paused) override;
    std::optional<qint64> shiftBehind(const TvVideo *video) const override;
    const TvVideo *shiftedVideo() const { return m_shift.video; }
    const std::optional<TvRecordPlace> &shiftPlace() const { return m_shift.place; }
    std::optional<TvLowRoom> lowRoom() const override;

    // ---- the space watch

    // One pass over the shift, the replay, the recording and the buffer.
    QCoro::Task<> checkSpace();
    bool watching() const;
    // The pending note, whoever it concerns.
    const std::optional<TvSpaceNoteInfo> &pendingNote() const { return m_note; }

    // ---- rolling buffer and clips

    struct Seg {
        QString path;
        QDateTime start;
        std::optional<QDateTime> end;
    };
    struct Buffer {
        int asked = 0;
        int length = 0;
        TvRecordTarget target;
        QString folder;
        std::optional<QString> diskId;
        std::optional<QString> placeName;
        QString channel;
        std::optional<QString> channelKey;
        bool adult = false;
        QList<Seg> segments;
        int next = 0;
        std::unique_ptr<ClockTimer> timer;
        bool relabel = false;
        std::optional<int> lastShort;
        int gen = 0;
    };
    static int bufferSegment(int seconds);
    QCoro::Task<QString> startBuffer(const TvVideo *video, QString channel, std::optional<QString> channelKey, int seconds,
                                     TvRecordTarget target, QString sourceUrl);
    QCoro::Task<> stopBuffer();
    void bufferChannel(const QString &channel, const std::optional<QString> &channelKey) override;
    const Buffer *rollingBuffer() const { return m_buffer.get(); }
    QCoro::Task<TvClipAnswer> saveClip();
    const std::optional<TvRecording> &savingClip() const { return m_savingClip; }
    const std::optional<QString> &noSpacePlace() const { return m_noSpacePlace; }

    // ---- housekeeping (public for the tests that drive it)

    // Deletes the file now, or later while a clip or a replay still reads it.
    void deleteFile(const QString &path);
    void retryDeferred();
    void sweep();
    // Runs the upload pump (one run at a time) and returns when this run has ended.
    QCoro::Task<> pump();
    bool pumping() const { return m_pumping; }
    // The last queued write of the list has reached the file.
    QCoro::Task<> saved();
    const QSet<QString> &deferred() const { return m_deferred; }

Q_SIGNALS:
    void events(vexo::TvRecordEvent event, const vexo::TvRecording &recording);

private:
    TvRecording *find(const QString &id);
    const TvRecording *find(const QString &id) const;
    QString recordingsDir() const;
    QCoro::Task<> save();
    void notify() { Q_EMIT changed(); }
    QCoro::Task<> openPart();
    QCoro::Task<> endRecording();
    void startPartTimer();
    void pumpLater();
    void rememberRelay(const TvVideo *video, const std::optional<QString> &url);
    QCoro::Task<> stopCaptureReplay();
    void clearCaptureIfIdle();
    bool diskGone(const std::optional<QString> &diskId) const;
    bool isAdult(const std::optional<QString> &key) const;
    void registerAdult(const TvRecording &r);
    QCoro::Task<bool> handlePart(QString id, QString local, QString name);
    void watchSpace();
    void armSpaceTimer();
    void note(TvSpaceNoteInfo note, const TvVideo *video);
    void replayBegin(qint64 distanceMs);
    std::optional<qint64> freeOf(const QString &folder, const std::optional<QString> &diskId) const;
    QCoro::Task<> checkShift();
    void checkReplay();
    QCoro::Task<> checkRecord();
    QCoro::Task<> checkBuffer();

    // Buffer and clips.
    QCoro::Task<> switchSegment();
    QCoro::Task<> doSwitch(int gen);
    void startSegmentTimer(qint64 periodMs);
    void prune(qint64 atMs);
    QCoro::Task<TvClipAnswer> clipStart();
    struct ClipSource {
        QString path;
        qint64 startMs = 0;
        qint64 endMs = 0;
        qint64 size = 0;
    };
    QCoro::Task<> assemble(TvRecording clip, QString path, QList<ClipSource> segments, qint64 fromMs);

    Services m_s;
    TvRecordingsFile m_file;
    QList<TvRecording> m_recordings;  // oldest first
    bool m_loaded = false;
    std::optional<QString> m_currentId;
    const TvVideo *m_capturedVideo = nullptr;
    std::optional<QString> m_captureSource;
    std::optional<QString> m_captureRelay;
    QHash<const TvVideo *, QString> m_relay;
    QSet<const TvVideo *> m_watchedVideos;
    std::optional<TvRecordPlace> m_place;
    int m_partCounter = 0;
    std::unique_ptr<ClockTimer> m_partTimer;
    int m_lowLevel = 0;
    std::unique_ptr<Buffer> m_buffer;
    std::optional<TvRecording> m_savingClip;
    std::optional<QString> m_noSpacePlace;
    QSet<QString> m_protected;
    QSet<QString> m_deferred;
    QSet<QString> m_assembling;
    const TvVideo *m_reopen = nullptr;
    bool m_pumping = false;
    std::shared_ptr<TeeCompletion> m_pumpDone;
    std::shared_ptr<TeeCompletion> m_switchChain;
    // The last stop: done once its last part is closed and the list's write is queued.
    std::shared_ptr<TeeCompletion> m_stopping;
    bool m_clipStarting = false;
    std::optional<qint64> m_lastClipMs;
    int m_bufferGen = 0;

    // Replay of the captured video.
    qint64 m_replayStart = 0;
    qint64 m_replayPaused = 0;
    std::optional<qint64> m_replayPausedSince;
    // Time shift.
    struct Shift {
        const TvVideo *video = nullptr;
        std::optional<QString> relay;
        std::optional<TvRecordPlace> place;
        std::optional<qint64> startMs;
        bool limitedNoted = false;
        qint64 paused = 0;
        std::optional<qint64> pausedSince;
    } m_shift;
    // The space watch.
    std::unique_ptr<ClockTimer> m_spaceTimer;
    bool m_storageHeard = false;
    bool m_checking = false;
    std::optional<TvSpaceNoteInfo> m_note;
    const TvVideo *m_noteVideo = nullptr;
};

}  // namespace vexo
