// What the TV player page asks of the live recorder: the address to open, whether it captures
// a video, and the notes it leaves. The page reaches the recorder only through these operations;
// TvNoCaptureRecorder is the one that captures nothing.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace vexo {

class TvVideo;

enum class TvSpaceNote { bufferShort, bufferStopped, recordStopped, shiftEnded, recordLow, shiftLimited, replayEnded };

struct TvSpaceNoteInfo {
    TvSpaceNote kind = TvSpaceNote::bufferShort;
    std::optional<QString> disk;  // none: the TV's own storage
    bool diskRemoved = false;
    bool keptLocal = false;
    int seconds = 0;
    std::optional<QString> targetName;
    bool writeFailed = false;  // the disk refused the files though it had room
};

// Free bytes of the storage that would be written to, and its disk name (none: this TV).
struct TvLowRoom {
    qint64 free = 0;
    std::optional<QString> place;
};

class TvPlayerRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The address to open for a live stream: through the relay when the video is captured or
    // relay is asked; the plain address when the stream cannot be relayed.
    virtual QCoro::Task<QString> liveUrl(const TvVideo *video, QString url, bool relay) = 0;
    // The video a running recording captures; none without a recording.
    virtual const TvVideo *recordingVideo() const = 0;
    virtual bool isCapturing(const TvVideo *video) const = 0;
    virtual bool isBuffering(const TvVideo *video) const = 0;
    virtual bool isShifting(const TvVideo *video) const = 0;
    virtual bool isReplaying(const TvVideo *video) const = 0;
    virtual void replayPlaying(const TvVideo *video, bool playing) = 0;
    virtual void stopIf(const TvVideo *video) = 0;
    // Stops the running recording; what was recorded stays.
    virtual QCoro::Task<> stopRecording() = 0;
    virtual bool shiftDropped(const TvVideo *video) const = 0;
    virtual bool takeReopen(const TvVideo *video) = 0;
    virtual std::optional<TvSpaceNoteInfo> takeSpaceNote(const TvVideo *video) = 0;
    virtual bool canRelay(const QString &url) const = 0;
    // The rolling buffer's length in seconds while it runs for the video.
    virtual std::optional<int> bufferSeconds(const TvVideo *video) const = 0;
    virtual void bufferChannel(const QString &channel, const std::optional<QString> &channelKey) = 0;

    // Replay of a captured video; distances in milliseconds behind live.
    virtual bool replayPause(const TvVideo *video) = 0;
    virtual std::optional<qint64> replayBehind(const TvVideo *video) const = 0;
    virtual std::optional<qint64> rewindWindow(const TvVideo *video) const = 0;
    // The address to reopen, or none when nothing changed.
    virtual QCoro::Task<std::optional<QString>> seekBehind(const TvVideo *video, qint64 offsetMs) = 0;
    virtual void endReplay(const TvVideo *video) = 0;

    // Time shift of a relayed video that is not captured.
    virtual QCoro::Task<bool> startShift(const TvVideo *video) = 0;
    virtual QCoro::Task<> stopShift() = 0;
    virtual void shiftPaused(const TvVideo *video, bool paused) = 0;
    virtual std::optional<qint64> shiftBehind(const TvVideo *video) const = 0;
    // The working storage when it holds too little for time shift; none otherwise.
    virtual std::optional<TvLowRoom> lowRoom() const = 0;

Q_SIGNALS:
    void changed();
};

// Captures nothing: the plain address, every predicate false, nothing to take.
class TvNoCaptureRecorder : public TvPlayerRecorder {
    Q_OBJECT
public:
    using TvPlayerRecorder::TvPlayerRecorder;
    static TvNoCaptureRecorder *instance();

    QCoro::Task<QString> liveUrl(const TvVideo *, QString url, bool) override { co_return url; }
    const TvVideo *recordingVideo() const override { return nullptr; }
    bool isCapturing(const TvVideo *) const override { return false; }
    bool isBuffering(const TvVideo *) const override { return false; }
    bool isShifting(const TvVideo *) const override { return false; }
    bool isReplaying(const TvVideo *) const override { return false; }
    void replayPlaying(const TvVideo *, bool) override {}
    void stopIf(const TvVideo *) override {}
    QCoro::Task<> stopRecording() override { co_return; }
    bool shiftDropped(const TvVideo *) const override { return false; }
    bool takeReopen(const TvVideo *) override { return false; }
    std::optional<TvSpaceNoteInfo> takeSpaceNote(const TvVideo *) override { return std::nullopt; }
    bool canRelay(const QString &) const override { return false; }
    std::optional<int> bufferSeconds(const TvVideo *) const override { return std::nullopt; }
    void bufferChannel(const QString &, const std::optional<QString> &) override {}
    bool replayPause(const TvVideo *) override { return false; }
    std::optional<qint64> replayBehind(const TvVideo *) const override { return std::nullopt; }
    std::optional<qint64> rewindWindow(const TvVideo *) const override { return std::nullopt; }
    QCoro::Task<std::optional<QString>> seekBehind(const TvVideo *, qint64) override { co_return std::nullopt; }
    void endReplay(const TvVideo *) override {}
    QCoro::Task<bool> startShift(const TvVideo *) override { co_return false; }
    QCoro::Task<> stopShift() override { co_return; }
    void shiftPaused(const TvVideo *, bool) override {}
    std::optional<qint64> shiftBehind(const TvVideo *) const override { return std::nullopt; }
    std::optional<TvLowRoom> lowRoom() const override { return std::nullopt; }
};

}  // namespace vexo
