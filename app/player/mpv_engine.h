// The libmpv backend of EnginePlayer.
#pragma once

#include "player/engine_player.h"
#include "player/gpu_video.h"

#include <QFuture>
#include <QHash>
#include <QPromise>

#include <atomic>
#include <memory>
#include <vector>

struct mpv_handle;
struct mpv_event;

namespace vexo {

class FrameSink;

// The libmpv handle with its render context. Once the last holder lets go, the render
// context is freed and then the handle terminated, both off the UI thread.
struct MpvCore {
    mpv_handle *handle = nullptr;
    std::unique_ptr<FrameSink> sink;
    std::shared_ptr<QPromise<void>> finished;
    bool headless = false;
    ~MpvCore();
};

// Request headers as "Name: value" lines; a header whose name is not a token or whose
// value holds a line break is dropped, so a playlist cannot add headers of its own.
QStringList httpHeaderFields(const HeaderMap &headers);

// libmpv refuses to start under a locale with a decimal comma: the start-up calls this once,
// after Qt applied the system locale and before any worker parses numbers.
void useCNumericLocale();

class MpvEngine : public EnginePlayer {
    Q_OBJECT
public:
    explicit MpvEngine(const EngineConfig &config);  // throws EngineError
    ~MpvEngine() override;
    // The same, with libmpv started off the UI thread; throws EngineError.
    static QCoro::Task<std::shared_ptr<EnginePlayer>> createLater(EngineConfig config);

    // Engine instances that have not finished terminating.
    static int liveInstances();
    // Options applied to every engine created after the call (tests and benchmarks run
    // with "vo" "null" and "ao" "null").
    static void setGlobalOptions(const QMap<QString, QString> &options);

    // Frames go nowhere ("vo" "null"): the engine reports the first frame reaching the output.
    bool headless() const { return m_headless; }
    // The "file" protocol only for media that is itself a local file, so a network playlist
    // cannot reach local files through its segments.
    static QStringList protocolsFor(const QStringList &allowed, const QString &url);

    QCoro::Task<bool> setEngineProperty(QString name, QString value) override;
    QCoro::Task<std::optional<QString>> getEngineProperty(QString name) override;
    QCoro::Task<bool> command(QStringList args) override;
    bool observeEngineProperty(const QString &name) override;
    QCoro::Task<> open(EngineMedia media, bool play = true) override;
    QCoro::Task<QByteArray> screenshotJpeg() override;
    QCoro::Task<> dispose() override;
    QImage videoFrame() const override { return m_frame; }
    void setFrameSize(QSize pixels) override;

    // An item showing this engine says in which window, whether it is on screen and whether it
    // asks for the GPU path (its scene graph runs on OpenGL). The item that asked last holds
    // the path while every item showing the engine asks for it in the same window: the
    // renderer passes from one to the next with the video left as it plays. Otherwise, and
    // where OpenGL fails, the software renderer draws. A change of path never leaves the item
    // without a picture. Changes within one turn of the event loop are taken together.
    void setViewer(const QObject *item, const QObject *window, bool shown, bool gpu);
    // The handle lent to `item`'s render thread once gpuLeaseReady came; taken once. Called from
    // the render thread while the UI thread waits (an item's sync).
    std::optional<GpuLease> takeGpuLease(const QObject *item);
    // The running renderer's link while `item` holds the path; none otherwise (the same call).
    std::shared_ptr<GpuLink> gpuLinkFor(const QObject *item) const;
    // The picture is drawn by the GPU path right now.
    bool drawsOnGpu() const { return m_gpu == GpuState::On; }
    bool gpuSwitching() const { return m_gpuRunning; }
    void gpuReport(GpuLink *link, GpuLink::Report what);
    // The GPU path's last picture, kept as the software picture until the next one is drawn
    // (called by the owner's sync while the UI thread waits).
    void keepPicture(QImage picture);

    struct Reply {
        int error = -1;
        QVariant value;
    };

Q_SIGNALS:
    // A lease to take or a renderer to pass on: the items showing the engine sync again.
    void gpuLeaseReady();
    // The owner frees its GPU renderer now (the video track is off).
    void gpuDropAsked();
    void gpuChanged();

private:
    MpvEngine(const EngineConfig &config, std::shared_ptr<MpvCore> core);
    static std::shared_ptr<MpvCore> startCore(const EngineConfig &config);
    static void wakeup(void *context);
    void drainEvents();
    void handleEvent(const mpv_event *event);
    void refreshState();
    void reportSeeking(bool on);
    QFuture<Reply> newRequest(quint64 *id);
    void resolve(quint64 id, int error, const QVariant &value);
    QFuture<Reply> commandNode(const QStringList &args);
    QFuture<Reply> setHeaderFields(const QStringList &fields);
    QFuture<Reply> setProtocols(const QStringList &protocols);
    void takeFrame();
    void teardown();
    QFuture<Reply> setVideoTrack(const QString &track);
    bool gpuWanted() const;
    const QObject *ownerWindow() const;
    void queueGpuDecision();
    QCoro::Task<> switchGpu();
    QCoro::Task<> toGpu();
    QCoro::Task<> toSoftware();
    QCoro::Task<> restoreSoftware(bool idle);
    QFuture<bool> nextGpuStep();
    void endGpuStep(bool ok);

    std::shared_ptr<MpvCore> m_core;
    QFuture<void> m_finished;
    QHash<quint64, std::shared_ptr<QPromise<Reply>>> m_pending;
    QHash<quint64, QString> m_observed;  // reply ids of observeEngineProperty
    QStringList m_protocols;
    // The list libmpv has now: an open that needs the same list does not set it again.
    std::optional<QStringList> m_appliedProtocols;
    QImage m_frame;
    quint64 m_nextRequest = 1;
    std::atomic<bool> m_wakeQueued{false};
    bool m_headless = false;
    bool m_fileLoaded = false;
    bool m_loading = false;
    bool m_paused = false;
    bool m_pausedForCache = false;
    bool m_voConfigured = false;

    enum class GpuState { Off, Switching, On };
    struct Viewer {
        const QObject *window = nullptr;  // compared only
        bool gpu = false;
        quint64 asked = 0;  // when it last began asking for the GPU path
    };
    GpuState m_gpu = GpuState::Off;
    const QObject *m_gpuOwner = nullptr;   // compared only
    const QObject *m_gpuWindow = nullptr;  // the renderer's window, compared only
    QHash<const QObject *, Viewer> m_viewers;  // items on screen, compared only
    quint64 m_askCount = 0;
    bool m_gpuBroken = false;    // OpenGL refused once: software from then on
    bool m_gpuRunning = false;   // a switch runs
    bool m_gpuQueued = false;    // a decision waits for the end of this turn
    bool m_gpuReleased = false;  // the renderer of m_gpuLink has freed its context
    bool m_switching = false;    // engine errors of a switch reach nobody
    bool m_opened = false;       // a media was handed to libmpv
    bool m_gpuIdleSwitch = false; // the running switch began before any media
    bool m_preloadHook = false;  // the engine waits for us once each media is open, before its tracks
    bool m_loadHeld = false;     // the first media waits there until the running switch ends
    std::optional<quint64> m_heldHook;  // the wait to end then
    std::shared_ptr<GpuLink> m_gpuLink;
    std::optional<GpuLease> m_lease;  // lent, not yet taken
    std::shared_ptr<QPromise<bool>> m_gpuStep;
    std::vector<std::shared_ptr<QPromise<void>>> m_gpuWaiters;  // for the end of the running switch
    QString m_videoTrack = QStringLiteral("auto");
    QSize m_frameSize;
};

}  // namespace vexo
