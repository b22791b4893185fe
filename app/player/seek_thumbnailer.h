// Preview pictures for the seek bar: a hidden, muted second engine opens the same address,
// seeks there and takes a still, without touching the player on screen. Grabs are paced, the
// first of a drag waits for the pointer to rest, they yield while the visible player seeks, and
// the hidden engine goes 1.5 s after the drag ends.
#pragma once

#include "player/engine_player.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;
class Race;

// The hidden engine behind the previews.
class ThumbnailEngine {
public:
    virtual ~ThumbnailEngine() = default;
    // False when the address could not be opened.
    virtual QCoro::Task<bool> open(QString url) = 0;
    // The JPEG of the frame at the position; empty when it failed or took too long.
    virtual QCoro::Task<QByteArray> grab(qint64 positionMs) = 0;
    virtual void dispose() = 0;
};

// On the engine layer (libmpv, or a test's fake engine): paused, muted, no cache, software
// decoding, a small buffer, the same request headers as the player on screen.
class MpvThumbnailEngine : public ThumbnailEngine {
public:
    static constexpr qint64 kDurationWaitMs = 8000;
    static constexpr qint64 kSeekBoundMs = 4000;
    static constexpr qint64 kFrameSettleMs = 80;
    static constexpr qint64 kStillBoundMs = 3000;

    ~MpvThumbnailEngine() override;
    QCoro::Task<bool> open(QString url) override;
    QCoro::Task<QByteArray> grab(qint64 positionMs) override;
    void dispose() override;
    EnginePlayer *player() const { return m_player.get(); }

private:
    std::shared_ptr<EnginePlayer> m_player;
};

class SeekThumbnailer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSpacingMs = 334;
    static constexpr qint64 kSettleMs = 150;
    static constexpr qint64 kBusyRetryMs = 100;
    static constexpr qint64 kReleaseMs = 1500;

    using EngineMaker = std::function<std::shared_ptr<ThumbnailEngine>()>;
    struct Hooks {
        std::function<void(const QByteArray &jpeg)> onFrame;
        std::function<bool()> busy;  // the visible player is seeking
        EngineMaker makeEngine;      // empty: MpvThumbnailEngine
    };
    explicit SeekThumbnailer(Hooks hooks, QObject *parent = nullptr);
    ~SeekThumbnailer() override;

    // Every move of the seek pointer.
    void request(const QString &url, qint64 positionMs);
    // The drag ended.
    void endScrub();
    void dispose();

    std::optional<QString> url() const { return m_url; }
    std::optional<qint64> wanted() const { return m_wanted; }
    bool capturing() const { return m_capturing; }
    bool hasEngine() const { return bool(m_engine); }

private:
    struct Opening {
        std::shared_ptr<Race> done;
        bool ok = false;
    };

    void maybeCapture();
    void retryIn(qint64 ms);
    QCoro::Task<> capture(qint64 positionMs);
    static QCoro::Task<> runOpening(std::shared_ptr<ThumbnailEngine> engine, QString url,
                                    std::shared_ptr<Opening> opening);
    void reset();
    void dropEngine();

    Hooks m_hooks;
    std::optional<QString> m_url;
    std::optional<qint64> m_wanted;
    bool m_capturing = false;
    std::optional<qint64> m_lastGrabStart;
    std::optional<qint64> m_dragStart;
    std::optional<qint64> m_lastRequest;
    bool m_grabbedInDrag = false;
    std::shared_ptr<ThumbnailEngine> m_engine;
    std::shared_ptr<Opening> m_opening;
    std::unique_ptr<ClockTimer> m_retry;
    std::unique_ptr<ClockTimer> m_release;
    bool m_disposed = false;
};

}  // namespace vexo
