// A TV video that plays nothing: every call does nothing and every value is empty, so a test
// overrides only what it looks at.
#pragma once

#include "player/tv_video.h"

namespace vexo::test {

// Looks like a stream that is playing at full volume yet never advances: the position and duration
// stay 0, and it never buffers, completes or fails. Calls such as pause() and stop() do not change
// what playing() reports, so a test that depends on such a change must override both sides.
class StubTvVideo : public TvVideo {
public:
    // The bare co_return makes this a coroutine that finishes without waiting for anything; an
    // empty body would return no task.
    QCoro::Task<> open(QString, bool, std::optional<qint64>) override { co_return; }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void seekTo(qint64) override {}
    QCoro::Task<> setSpeed(double) override { co_return; }
    QCoro::Task<> setVolume(double) override { co_return; }
    double volume() const override { return 1; }
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }
    bool completed() const override { return false; }
    // True from the start, even before open().
    bool playing() const override { return true; }
    bool buffering() const override { return false; }
    std::optional<QString> lastError() const override { return std::nullopt; }
    QList<TvTrack> audioTracks() const override { return {}; }
    QList<TvTrack> subtitleTracks() const override { return {}; }
    std::optional<QString> audioTrackId() const override { return std::nullopt; }
    std::optional<QString> subtitleTrackId() const override { return std::nullopt; }
    QCoro::Task<> selectAudio(QString) override { co_return; }
    QCoro::Task<> selectSubtitle(std::optional<QString>) override { co_return; }
    QCoro::Task<> addSubtitle(QString, std::optional<QString>, std::optional<QString>) override { co_return; }
    QCoro::Task<> setSubtitleDelay(double) override { co_return; }
    QCoro::Task<> setAudioDelay(double) override { co_return; }
    QCoro::Task<StreamInfo> streamInfo() override { co_return StreamInfo{}; }
    QObject *output() const override { return nullptr; }
    // The one call with an effect: it marks the base class as disposed.
    void dispose() override { markDisposed(); }
};

}  // namespace vexo::test
