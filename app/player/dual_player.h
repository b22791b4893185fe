// The playback object of every desktop player: an active slot on screen and a pending slot
// that a channel switch prepares, swapped without a black gap (or one after the other, with
// a still of the last frame, for sources that cannot serve two streams).
#pragma once

#include "player/player_slot.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>

#include <functional>
#include <optional>

namespace vexo {

class DualPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool live READ live CONSTANT)
    Q_PROPERTY(bool switching READ switching NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY changed)
    Q_PROPERTY(bool videoEnabled READ videoEnabled WRITE setVideoEnabled NOTIFY changed)
    Q_PROPERTY(bool hasFreezeFrame READ hasFreezeFrame NOTIFY changed)
    Q_PROPERTY(QObject *activeOutput READ activeOutput NOTIFY changed)
public:
    explicit DualPlayer(bool live, bool singleConnection = false, QObject *parent = nullptr);
    ~DualPlayer() override;

    QCoro::Task<> open(QString url, std::optional<qint64> startMs = std::nullopt);
    // Starts making the engine the first open() will use, before its address is known; nothing
    // connects until open().
    void prepare();
    // How long a new stream has to show its first frame and move before a switch gives it up.
    static constexpr qint64 kReadyMs = 20000;

    QCoro::Task<bool> switchTo(QString url, bool allowSequentialFallback = true, bool force = false,
                               std::optional<qint64> startMs = std::nullopt, qint64 readyMs = kReadyMs);
    QCoro::Task<bool> reopenInPlace(QString url, std::optional<qint64> startMs = std::nullopt);
    QCoro::Task<bool> waitPlaying(qint64 timeoutMs = 20000);
    bool noteStall();
    void cancelPending();
    void clearFreezeFrame();
    void setVideoEnabled(bool on);
    void setVolume(double volume);
    void dispose();

    bool live() const { return m_live; }
    bool singleConnection() const { return m_singleConnection; }
    SlotPtr active() const { return m_active; }
    SlotPtr pending() const { return m_pending; }
    bool switching() const { return m_switching; }
    QByteArray freezeFrame() const { return m_freezeFrame; }
    bool hasFreezeFrame() const { return !m_freezeFrame.isEmpty(); }
    QString lastError() const { return m_lastError; }
    quint64 generation() const { return m_generation; }
    bool disposed() const { return m_disposed; }
    double volume() const { return m_volume; }
    bool videoEnabled() const { return m_videoEnabled; }
    std::optional<qint64> lastParallelSwap() const { return m_lastParallelSwap; }
    bool refreshFromMemory() const;
    VideoOutput *activeFirstFrame() const { return m_active ? m_active->controller.get() : nullptr; }
    QObject *activeOutput() const { return activeFirstFrame(); }

    // Once set, every switch of every dual player in the process runs sequentially.
    static bool sequentialOnly;
    static std::function<bool()> videoOutputSwaps;
    static bool never() { return false; }
    // Engine error texts that mean the source refused a second stream.
    static const QRegularExpression &refusal();

Q_SIGNALS:
    void changed();
    void generationMoved();

private:
    QCoro::Task<bool> switchSequential(QString url, quint64 g, std::optional<qint64> startMs, qint64 readyMs);
    QCoro::Task<bool> waitReady(SlotPtr slot, quint64 g, bool failFast, qint64 readyMs);
    QCoro::Task<bool> waitAdvancing(SlotPtr slot, quint64 g, qint64 deadline, bool requireActive);
    void watchErrors(const SlotPtr &slot);
    SlotPtr takePending();
    quint64 raiseGeneration();
    bool current(quint64 g) const { return !m_disposed && m_generation == g; }
    void notify();
    struct Prepared;
    static QCoro::Task<SlotPtr> takePrepared(std::shared_ptr<Prepared> p, QString url);

    const bool m_live;
    const bool m_singleConnection;
    SlotPtr m_active;
    SlotPtr m_pending;
    bool m_switching = false;
    QByteArray m_freezeFrame;
    QString m_lastError;
    quint64 m_generation = 0;
    bool m_disposed = false;
    double m_volume = 100.0;
    bool m_videoEnabled = true;
    std::optional<qint64> m_lastParallelSwap;
    std::shared_ptr<Prepared> m_prepared;
};

}  // namespace vexo
