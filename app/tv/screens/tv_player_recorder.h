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
    virtual bool shiftDropped(const TvVideo *video) const = 0;
    virtual bool takeReopen(const TvVideo *video) = 0;
    virtual std::optional<TvSpaceNoteInfo> takeSpaceNote(const TvVideo *video) = 0;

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
    bool shiftDropped(const TvVideo *) const override { return false; }
    bool takeReopen(const TvVideo *) override { return false; }
    std::optional<TvSpaceNoteInfo> takeSpaceNote(const TvVideo *) override { return std::nullopt; }
};

}  // namespace vexo
