// The libmpv backend of EnginePlayer.
#pragma once

#include "player/engine_player.h"

#include <QFuture>
#include <QHash>
#include <QPromise>

#include <atomic>
#include <memory>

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

    struct Reply {
        int error = -1;
        QVariant value;
    };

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

    std::shared_ptr<MpvCore> m_core;
    QFuture<void> m_finished;
    QHash<quint64, std::shared_ptr<QPromise<Reply>>> m_pending;
    QHash<quint64, QString> m_observed;  // reply ids of observeEngineProperty
    QStringList m_protocols;
    QImage m_frame;
    quint64 m_nextRequest = 1;
    std::atomic<bool> m_wakeQueued{false};
    bool m_headless = false;
    bool m_fileLoaded = false;
    bool m_loading = false;
    bool m_paused = false;
    bool m_pausedForCache = false;
    bool m_voConfigured = false;
};

}  // namespace vexo
