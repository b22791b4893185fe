#include "player/engine_player.h"

#include "core/redact.h"
#include "player/mpv_engine.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <vector>
#include <utility>

namespace vexo {

EnginePlayer::~EnginePlayer() = default;

QCoro::Task<bool> EnginePlayer::play() { return setEngineProperty(QStringLiteral("pause"), QStringLiteral("no")); }
QCoro::Task<bool> EnginePlayer::pause() { return setEngineProperty(QStringLiteral("pause"), QStringLiteral("yes")); }
QCoro::Task<bool> EnginePlayer::stop() { return command({QStringLiteral("stop")}); }

QCoro::Task<bool> EnginePlayer::setVolume(double volume) {
    return setEngineProperty(QStringLiteral("volume"), QString::number(volume, 'f', 1));
}

QCoro::Task<bool> EnginePlayer::seekTo(qint64 ms) {
    return command({QStringLiteral("seek"), QString::number(double(ms) / 1000.0, 'f', 3), QStringLiteral("absolute")});
}

void EnginePlayer::markDisposed() {
    if (m_disposed)
        return;
    m_disposed = true;
    Q_EMIT disposing();
}

void EnginePlayer::updatePosition(qint64 ms) {
    if (m_position == ms)
        return;
    m_position = ms;
    Q_EMIT positionChanged(ms);
}

void EnginePlayer::updateDuration(qint64 ms) {
    if (m_duration == ms)
        return;
    m_duration = ms;
    Q_EMIT durationChanged(ms);
}

void EnginePlayer::updatePlaying(bool on) {
    if (m_playing == on)
        return;
    m_playing = on;
    Q_EMIT playingChanged(on);
}

void EnginePlayer::updateBuffering(bool on) {
    if (m_buffering == on)
        return;
    m_buffering = on;
    Q_EMIT bufferingChanged(on);
}

void EnginePlayer::updateCompleted(bool on) {
    if (m_completed == on)
        return;
    m_completed = on;
    Q_EMIT completedChanged(on);
}

void EnginePlayer::updateTracks(const QVariantList &tracks) {
    m_tracks = tracks;
    Q_EMIT tracksChanged(tracks);
}

void EnginePlayer::updateSubtitle(const QString &text) {
    // A screen never shows more of a cue than this; laying out a megabyte of one would hold
    // the UI thread for minutes.
    QString cue = text;
    if (cue.size() > kMaxCueChars)
        cue.truncate(cue.at(kMaxCueChars - 1).isHighSurrogate() ? kMaxCueChars - 1 : kMaxCueChars);
    if (m_subtitle == cue)
        return;
    m_subtitle = cue;
    Q_EMIT subtitleTextChanged(cue);
}

void EnginePlayer::reportError(const QString &text) {
    // Engine texts carry stream addresses with credentials: nobody sees them unredacted.
    Q_EMIT errorOccurred(redactUrls(text));
}

VideoOutput::VideoOutput(std::shared_ptr<EnginePlayer> player, bool hwdec) : m_player(player.get()), m_hwdec(hwdec) {
    if (player) {
        connect(player.get(), &EnginePlayer::frameRendered, this, &VideoOutput::noteFrame);
        connect(player.get(), &EnginePlayer::disposing, this, &VideoOutput::released);
    }
}

QImage VideoOutput::frame() const {
    return m_player && !m_player->isDisposed() ? m_player->videoFrame() : QImage();
}

void VideoOutput::setFrameSize(QSize pixels) {
    if (m_player && !m_player->isDisposed() && !pixels.isEmpty())
        m_player->setFrameSize(pixels);
}

void VideoOutput::noteFrame() {
    Q_EMIT frameChanged();
    if (m_firstFrame)
        return;
    m_firstFrame = true;
    Q_EMIT firstFrameRendered();
}

namespace {

// Resumes once the player's buffering changed or `ms` passed, whichever comes first, from the
// event loop. QCoro's own wait for a signal with a time-out hears the signal through a queued
// call into the waiting frame: a change that was on its way when the time ran out arrived after
// the frame was gone and resumed it again. Here nothing queued holds the frame, and it is
// resumed once.
struct BufferingChangeOrLater {
    BufferingChangeOrLater(QPointer<EnginePlayer> p, int timeoutMs) : player(std::move(p)), ms(timeoutMs) {}

    QPointer<EnginePlayer> player;
    int ms;
    struct Shared {
        std::coroutine_handle<> waiter;
        bool resumed = false;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    QMetaObject::Connection heard;
    std::unique_ptr<QTimer> timer;

    bool await_ready() const noexcept { return !player; }
    void await_suspend(std::coroutine_handle<> h) {
        shared->waiter = h;
        auto once = [s = shared] {
            if (std::exchange(s->resumed, true))
                return;
            QObject *loop = QAbstractEventDispatcher::instance();
            QMetaObject::invokeMethod(loop ? loop : QCoreApplication::instance(), [s] { s->waiter.resume(); },
                                      Qt::QueuedConnection);
        };
        heard = QObject::connect(player.data(), &EnginePlayer::bufferingChanged, player.data(), once);
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), once);
        timer->start(ms);
    }
    void await_resume() {
        QObject::disconnect(heard);
        timer.reset();
    }
};

}  // namespace

QCoro::Task<> untilEngineStarted(QPointer<EnginePlayer> player, qint64 boundMs) {
    const QDeadlineTimer deadline(boundMs);
    while (player && player->isNative() && !player->isDisposed() && player->buffering() && !deadline.hasExpired())
        co_await BufferingChangeOrLater{player, 100};
}

namespace {
EngineFactory &factorySlot() {
    static EngineFactory f;
    return f;
}
}  // namespace

std::shared_ptr<EnginePlayer> createEngine(const EngineConfig &config) {
    if (factorySlot())
        return factorySlot()(config);
    return makeEngineShared<EnginePlayer>(new MpvEngine(config));
}

QCoro::Task<std::shared_ptr<EnginePlayer>> createEngineLater(EngineConfig config) {
    if (factorySlot()) {
        std::shared_ptr<EnginePlayer> player = factorySlot()(config);
        // A native engine made elsewhere takes them as any later change: all asked, then the
        // answers, in one turn.
        if (player && player->isNative()) {
            std::vector<QCoro::Task<bool>> asked;
            for (const auto &[name, value] : config.startProperties)
                asked.push_back(player->setEngineProperty(name, value));
            for (QCoro::Task<bool> &answer : asked)
                co_await std::move(answer);
        }
        co_return player;
    }
    co_return co_await MpvEngine::createLater(std::move(config));
}

void setEngineFactory(EngineFactory factory) { factorySlot() = std::move(factory); }

}  // namespace vexo
